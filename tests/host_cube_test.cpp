// One scene, one model, whatever format it was saved in: the textured cube
// of host/testdata/cube as a modelling tool saves it as FBX (ASCII, Y-up,
// centimetres, each object turned by Blender's -90.0000025 degrees and
// scaled 100), OBJ with MTL (Y-up, no empties), glTF (Y-up, triangles only)
// and COLLADA (Z-up, metres), and FBX and COLLADA saved triangulated, gives
// the same model, worked out by hand; the declared units, --up and the turns
// a hair off a quarter turn.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostimport.h"
#include "hostscene.h"
#include "scenefiles.h"
#include "testutil.h"

namespace {

using testutil::RunResult;

const std::string kZymexport = ZYMEXPORT_BIN;
const std::string kFixtures = std::string(SOURCE_DIR) + "/host/testdata/cube";

// The cube, 2 m wide, stands on the ground with its corners at x 0 to 2,
// y 1 to 3, z 0 to 2 (the modeller's axes, Z up; in its own space -1 to 1,
// -1 to 1, 0 to 2, placed at (1, 2, 0)). Its sides, each counter-clockwise
// seen from outside and each showing its own 32 x 32 cell of the 128 x 64
// bitmap cube.bmp (u = 0.25 a column, v = 0.5 a row), in the files' order:
//   bottom (0,1,0) (0,3,0) (2,3,0) (2,1,0)   cell column 0, top row
//   top    (0,1,2) (2,1,2) (2,3,2) (0,3,2)   column 1, top row
//   front  (0,1,0) (2,1,0) (2,1,2) (0,1,2)   column 2, top row
//   right  (2,1,0) (2,3,0) (2,3,2) (2,1,2)   column 3, top row
//   back   (2,3,0) (0,3,0) (0,3,2) (2,3,2)   column 0, bottom row
//   left   (0,3,0) (0,1,0) (0,1,2) (0,3,2)   column 1, bottom row
// with the cell's corners (u0, v0), (u1, v0), (u1, v1), (u0, v1) in order.
//
// Exported with --scale 50: every position times 50. Points in the order
// the sides first use them, written (x, z, y). Each side is one quad (the
// FBX, OBJ and COLLADA files have quads; the glTF file and the triangulated
// ones two triangles a side that lie in one plane with one mapping), corners
// written in reverse, flags 200 (textured). Texels: u * 128 and (1 - v) *
// 64, so the cell at column c, row r has the corners (32c, 32r + 32),
// (32c + 32, 32r + 32), (32c + 32, 32r), (32c, 32r), written in reverse.
const char kHead[] =
    "ZYM 2\n"
    "TYPE 200\n"
    "TEXTURE 0 cube.pcx 256 256\n"
    "LEVELS 1\n"
    "LEVEL 1\n";
const char kStanding[] = // the points as the cube stands
    "POINTS 8\n"
    "\t0 0 50\n"
    "\t0 0 150\n"
    "\t100 0 150\n"
    "\t100 0 50\n"
    "\t0 100 50\n"
    "\t100 100 50\n"
    "\t100 100 150\n"
    "\t0 100 150\n";
const char kPolygons[] =
    "POLYGONS 6\n"
    "\t200 4 3 2 1 0 0 0 32 0 32 32 0 32\n"
    "\t200 4 7 6 5 4 32 0 64 0 64 32 32 32\n"
    "\t200 4 4 5 3 0 64 0 96 0 96 32 64 32\n"
    "\t200 4 5 6 2 3 96 0 128 0 128 32 96 32\n"
    "\t200 4 6 7 1 2 0 32 32 32 32 64 0 64\n"
    "\t200 4 7 4 0 1 32 32 64 32 64 64 32 64\n";
// The empties "connector" at (0.5, -1.5, 2.5) and "vtol" at (1, 2, -0.2),
// written in the modeller's axes: (25, -75, 125) and (50, 100, -10).
const char kConnectors[] =
    "CONNECTORS 2\n"
    "\t25 -75 125\n"
    "\t50 100 -10\n";

// A Y-up file taken as Z-up (--up z) lies on its side: its numbers are the
// modeller's (x, z, -y), written (x, -y, z). Connectors at (25, 125, 75)
// and (50, -10, -100).
const char kLying[] =
    "POINTS 8\n"
    "\t0 -50 0\n"
    "\t0 -150 0\n"
    "\t100 -150 0\n"
    "\t100 -50 0\n"
    "\t0 -50 100\n"
    "\t100 -50 100\n"
    "\t100 -150 100\n"
    "\t0 -150 100\n";
const char kLyingConnectors[] =
    "CONNECTORS 2\n"
    "\t25 125 75\n"
    "\t50 -10 -100\n";

// The Z-up COLLADA file taken as Y-up (--up y) is turned a quarter about
// X: (x, y, z) becomes (x, -z, y), written (x, y, -z). Connectors at
// (25, -125, -75) and (50, 10, 100).
const char kTurned[] =
    "POINTS 8\n"
    "\t0 50 0\n"
    "\t0 150 0\n"
    "\t100 150 0\n"
    "\t100 50 0\n"
    "\t0 50 -100\n"
    "\t100 50 -100\n"
    "\t100 150 -100\n"
    "\t0 150 -100\n";
const char kTurnedConnectors[] =
    "CONNECTORS 2\n"
    "\t25 -125 -75\n"
    "\t50 10 100\n";

std::string model(const char *points, const char *connectors)
{
    return std::string(kHead) + points + kPolygons + connectors;
}

struct Cube : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override
    {
        if (!hostImportAvailable()) GTEST_SKIP() << "built without Assimp";
        if (!testutil::fileExists(std::string(BIN_DIR) + "/Kestrel.dle"))
            GTEST_SKIP() << "Kestrel.dle is not built";
        for (const char *name :
             {"cube.fbx", "cube.obj", "cube.mtl", "cube.gltf", "cube.dae", "cube-triangles.fbx", "cube-triangles.dae"})
            testutil::writeFile(dir.file(name), testutil::readFile(kFixtures + "/" + name));
        testutil::writeFile(dir.file("cube.bmp"), testutil::bmpFile(128, 64));
    }
    RunResult zymexport(const std::string &args) { return testutil::run(kZymexport + " " + args, dir.path); }

    // Exports with the options; the model written, or a failure.
    std::string exported(const std::string &options, const std::string &scene)
    {
        RunResult r = zymexport(options + " " + scene + " out.zym");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r.status == 0 ? testutil::readFile(dir.file("out.zym")) : "";
    }

    // A fixture with one text replaced, written as the scene file name.
    void variant(const char *fixture, const std::string &from, const std::string &to, const char *name)
    {
        std::string text = testutil::readFile(dir.file(fixture));
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        testutil::writeFile(dir.file(name), text.replace(at, from.size(), to));
    }
};

TEST_F(Cube, EveryFormatGivesTheSameModel)
{
    for (const char *scene :
         {"cube.fbx", "cube.obj", "cube.gltf", "cube.dae", "cube-triangles.fbx", "cube-triangles.dae"}) {
        SCOPED_TRACE(scene);
        // OBJ has no empties, so no connectors.
        std::string expected = model(kStanding, std::string(scene) == "cube.obj" ? "" : kConnectors);
        EXPECT_EQ(exported("--scale 50", scene), expected);
    }
    // Cleaver takes the model as it is.
    RunResult cleaver = testutil::run(std::string(CLEAVER_BIN) + " out.zym", dir.path);
    EXPECT_EQ(cleaver.status, 0) << cleaver.out << cleaver.err;
    EXPECT_NE(cleaver.out.find("1 files processed"), std::string::npos) << cleaver.out;
}

TEST_F(Cube, FitMeasuresMetres)
{
    // The cube is 2 m wide in every file, so --fit 100 is --scale 50.
    for (const char *scene : {"cube.fbx", "cube.obj", "cube.gltf", "cube.dae"}) {
        SCOPED_TRACE(scene);
        RunResult r = zymexport(std::string("--fit 100 ") + scene + " out.zym");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "zymexport: --fit 100: the largest extent 2 scaled by 50\n");
        std::string written = testutil::readFile(dir.file("out.zym"));
        EXPECT_EQ(written.substr(0, written.find("CONNECTORS")), model(kStanding, ""));
    }
}

TEST_F(Cube, DeclaredUnitsBecomeMetres)
{
    // The same numbers in other units, and the scale that makes them the
    // cube's 50 model units to the metre again.
    struct Case {
        const char *fixture, *from, *to, *name, *scale;
    } cases[] = {
        // FBX counts in centimetres: a unit scale of 100 is the metre, 10 the decimetre.
        {"cube.fbx", "\"UnitScaleFactor\", \"double\", \"Number\", \"\",1", "\"UnitScaleFactor\", \"double\", \"Number\", \"\",100",
         "metre.fbx", "0.5"},
        {"cube.fbx", "\"UnitScaleFactor\", \"double\", \"Number\", \"\",1", "\"UnitScaleFactor\", \"double\", \"Number\", \"\",10",
         "decimetre.fbx", "5"},
        {"cube.dae", "<unit name=\"meter\" meter=\"1\"/>", "<unit name=\"centimeter\" meter=\"0.01\"/>", "centimetre.dae",
         "5000"},
        {"cube.dae", "<unit name=\"meter\" meter=\"1\"/>", "<unit name=\"decameter\" meter=\"10\"/>", "decametre.dae",
         "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        variant(c.fixture, c.from, c.to, c.name);
        EXPECT_EQ(exported(std::string("--scale ") + c.scale, c.name), model(kStanding, kConnectors));
    }
}

TEST_F(Cube, UpAxis)
{
    struct Case {
        const char *scene, *up;
        const char *points, *connectors;
    } cases[] = {
        // auto: glTF is Y-up, FBX says Y, COLLADA Z, OBJ is taken as Y-up.
        {"cube.obj", "auto", kStanding, ""},
        {"cube.gltf", "auto", kStanding, kConnectors},
        {"cube.fbx", "auto", kStanding, kConnectors},
        {"cube.dae", "auto", kStanding, kConnectors},
        {"cube.obj", "y", kStanding, ""},
        {"cube.fbx", "y", kStanding, kConnectors},
        {"cube.dae", "z", kStanding, kConnectors},
        // Against what the file says or is taken as.
        {"cube.obj", "z", kLying, ""},
        {"cube.gltf", "z", kLying, kLyingConnectors},
        {"cube.fbx", "z", kLying, kLyingConnectors},
        {"cube.dae", "y", kTurned, kTurnedConnectors},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " --up " + c.up);
        EXPECT_EQ(exported(std::string("--scale 50 --up ") + c.up, c.scene), model(c.points, c.connectors));
    }
    // A COLLADA file that says Y_UP stands as the FBX file does.
    variant("cube.dae", "<up_axis>Z_UP</up_axis>", "<up_axis>Y_UP</up_axis>", "yup.dae");
    EXPECT_EQ(exported("--scale 50", "yup.dae"), model(kTurned, kTurnedConnectors));
}

TEST_F(Cube, UpAxisOptionRefusesOtherValues)
{
    for (const char *args : {"--up x", "--up Y", "--up", "--up z --up z"}) {
        SCOPED_TRACE(args);
        RunResult r = zymexport(std::string(args) + " cube.obj out.zym");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(testutil::fileExists(dir.file("out.zym")));
    }
    RunResult r = zymexport("--up x cube.obj out.zym");
    EXPECT_EQ(r.err.rfind("zymexport: --up needs y, z or auto (is \"x\")\n", 0), 0u) << r.err;
    RunResult help = zymexport("--help");
    EXPECT_NE(help.out.find("--up y|z|auto"), std::string::npos) << help.out;
}

// What the modeller gets of the FBX file's turns: Blender's -90.0000025
// degrees about X, and any turn within 1e-5 degree of a quarter turn, is
// the quarter turn, exactly; turns 3e-5 degree or more off a quarter are
// kept as they are.
TEST_F(Cube, FbxTurnsAHairOffAQuarterAreQuarters)
{
    struct Case {
        const char *angle;
        bool exact;
    } cases[] = {{"-90.0000025044782", true}, {"-90.0000099", true}, {"-89.999995", true},
                 {"270.000008", true}, {"-90.0001", false}, {"-90.00003", false}, {"-89.99997", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        std::string text = testutil::readFile(dir.file("cube.fbx"));
        const std::string from = "\"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",-90.0000025044782,0,0";
        const std::string to = std::string("\"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",") + c.angle + ",0,0";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        testutil::writeFile(dir.file("turn.fbx"), text);
        std::string error;
        HostScene *scene = hostSceneLoad(dir.file("turn.fbx").c_str(), error);
        ASSERT_NE(scene, nullptr) << error;
        struct First : ITreeEnumProc {
            INode *node = nullptr;
            int callback(INode *n) override
            {
                if (!node) node = n;
                return TREE_CONTINUE;
            }
        } first;
        hostSceneExpInterface(scene)->theScene->EnumTree(&first);
        ASSERT_NE(first.node, nullptr);
        EXPECT_STREQ(first.node->GetName(), "Cube");
        // The object's turn, a quarter about X, in the modeller's axes (its
        // points are turned as the file's numbers are, (x, y, z) becoming
        // (x, -z, y), and the object's turn brings them back), scaled 100,
        // at (1, 2, 0) metres.
        const float rows[3][3] = {{100, 0, 0}, {0, 0, -100}, {0, 100, 0}};
        Matrix3 tm = first.node->GetNodeTM(0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                float expected = rows[i][j];
                if (c.exact) {
                    EXPECT_EQ(tm.m[i][j], expected) << i << j;
                } else {
                    EXPECT_NEAR(tm.m[i][j], expected, 1e-3) << i << j;
                }
            }
        if (!c.exact) {
            EXPECT_NE(tm.m[1][1], 0.0f);
        }
        EXPECT_EQ(tm.GetTrans(), Point3(1, 2, 0));
        hostSceneRelease(scene);
    }
}

} // namespace
