// Kestrel.dle, whole numbers: a point, connector or animation value that
// lies within 1/1000 of a whole number of the unit it is written in (or
// within a relative 1e-6 of one) is written as that number
// (single-precision arithmetic leaves 50 as 49.99999, which the cut toward
// zero would make 49); any other value is still cut toward zero. Expected
// files are worked out by hand. The relative part, against zymexport's
// prediction of the points: tests/host_units_test.cpp; on Blender's exports
// of a moving cube: tests/host_importanim_test.cpp.
#include "plugin_harness.h"

using plugin::Outcome;
using plugin::Scratch;
using plugin::stillHeader;

namespace {

// Each number is a float of the scene: 49.99999 is 49.9999886, -2.9995 is
// -2.9994999, 0.9991 is 0.9990999; 49.9985 and -0.9989 are more
// than 1/1000 from a whole number.
TEST(PluginMesh, PointsNearWholeNumbers)
{
    Scratch scratch;
    Outcome run = scratch.exportScene(
        "{\"nodes\": [{\"name\": \"Tri\", \"kind\": \"mesh\", \"mesh\": {\"verts\": "
        "[[49.99999, -2.9995, 0.9991], [49.9985, 7.0004, -0.9989], [0, 0, 0]], \"faces\": [[0, 1, 2]]}}]}");
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.messages.empty());
    // Written (x, z, y).
    EXPECT_EQ(run.model, testutil::asWritten(stillHeader() +
                                             "POINTS 3\n\t50 1 -3\n\t49 0 7\n\t0 0 0\nPOLYGONS 1\n\t0 3 2 1 0\n"));
}

TEST(PluginConnector, PositionsNearWholeNumbers)
{
    Scratch scratch;
    Outcome run = scratch.exportScene(
        "{\"nodes\": [{\"name\": \"Tri\", \"kind\": \"mesh\", \"mesh\": {\"verts\": [[0,0,0],[10,0,0],[0,0,10]], "
        "\"faces\": [[0,1,2]]}}, {\"name\": \"connector\", \"kind\": \"helper\", \"transform\": "
        "{\"position\": [24.99999, -74.9995, 9.998]}}]}");
    EXPECT_EQ(run.result, 1);
    // Host axes: 25, -75, and 9.998 cut to 9.
    EXPECT_EQ(run.model, testutil::asWritten(stillHeader() +
                                             "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 10 0\nPOLYGONS 1\n\t0 3 2 1 0\n"
                                             "CONNECTORS 1\n\t25 -75 9\n"));
}

// Frame 1 moves by (4.9999995, 1.2345678, -0.0019995) and scales by
// (2.9999998, 1.4985, 1): in thousandths 4999.9995 (5000), 1234.5678
// (1234), -1.9995 (-2), 2999.9998 (3000), 1498.5 (1498), 1000.
TEST(PluginAnimation, ValuesNearWholeNumbers)
{
    Scratch scratch;
    Outcome run = scratch.exportScene(
        "{\"time\": {\"start\": 0, \"end\": 160}, \"nodes\": [{\"name\": \"Box\", \"kind\": \"mesh\", "
        "\"userProps\": \"ANIM_TYPE = ANIM_TRANSFORM\", \"transform\": [{\"tick\": 0, \"position\": [0, 0, 0]}, "
        "{\"tick\": 160, \"position\": [4.9999995, 1.2345678, -0.0019995], \"scale\": [2.9999998, 1.4985, 1]}], "
        "\"mesh\": {\"verts\": [[0,0,0],[10,0,0],[0,0,10]], \"faces\": [[0,1,2]]}}]}");
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(run.anim,
              testutil::asWritten(
                  "/* header format: anim3d [filename] [frames][framerate] [num objects]            */\n"
                  "/* anim line: [frame] [x] [y] [z] [xrot] [yrot] [zrot][xscale] [yscale] [zscale] */\n"
                  "ANIM3DTRANS \"out.zym\" 2 30 1\n{\n\tANIMOBJECT 0 \"Box\"\n\t{\n"
                  "\t\t  0\t      0       0       0       0       0       0    1000    1000    1000\n"
                  "\t\t  1\t   5000    1234      -2       0       0       0    3000    1498    1000\n"
                  "\t}\n}\n"));
}

} // namespace
