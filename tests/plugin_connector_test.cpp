// Kestrel.dle, connectors: helpers named by the four tags fill their slots,
// written in the host's axes after a still model's polygons.
#include "plugin_harness.h"

using plugin::Outcome;
using plugin::Scratch;
using plugin::stillHeader;

namespace {

// Stands first in the scenes built from it, so it is node 0 and a helper appended after it is node
// 1, which is what "parent": 1 refers to below.
const char *kTriangle = "{\"name\": \"Tri\", \"kind\": \"mesh\", \"mesh\": {\"verts\": [[0,0,0],[10,0,0],[0,0,10]], "
                        "\"faces\": [[0,1,2]]}}";
// The triangle as exported: y and z change places, so the vertex 0,0,10 becomes 0 10 0, and the
// corners 0 1 2 come out as 2 1 0.
const char *kTriangleLevel = "POINTS 3\n\t0 0 0\n\t10 0 0\n\t0 10 0\nPOLYGONS 1\n\t0 3 2 1 0\n";

// The position goes into the JSON unchecked, so quoted words such as "nan" can be passed too;
// further members in more must bring their own leading comma.
std::string helper(const std::string &name, const std::string &position, const std::string &more = "")
{
    return "{\"name\": \"" + name + "\", \"kind\": \"helper\", \"transform\": {\"position\": [" + position + "]}" +
           more + "}";
}

TEST(PluginConnector, SlotsFilledByHelperNames)
{
    struct Case {
        const char *what;
        std::string nodes; // after the triangle
        // Slots run connector, vtol, left propulsion, right propulsion. The count is the highest
        // filled slot plus one and gaps are written as 0 0 0, so vtol alone gives CONNECTORS 2; an
        // empty string expects no section at all.
        const char *connectors;
    } cases[] = {
        {"any letter case; truncated toward zero", "," + helper("CoNNector", "10.9, -3.7, 250.2"),
         "CONNECTORS 1\n\t10 -3 250\n"},
        {"a longer name fills nothing", "," + helper("connector01", "1, 2, 3"), ""},
        {"names matching no tag change nothing", "," + helper("propulsion", "1, 2, 3"), ""},
        {"the later of two helpers wins; slot 0 unfilled",
         "," + helper("vtol", "1, 2, 3") + "," + helper("VTOL", "4, 5, 6"), "CONNECTORS 2\n\t0 0 0\n\t4 5 6\n"},
        {"only the last slot", "," + helper("right propulsion", "7, 8, 9"),
         "CONNECTORS 4\n\t0 0 0\n\t0 0 0\n\t0 0 0\n\t7 8 9\n"},
        {"all four, written in slot order",
         "," + helper("Right Propulsion", "4, 4, 4") + "," + helper("left propulsion", "3, 3, 3") + "," +
             helper("vtol", "2, 2, 2") + "," + helper("connector", "-1, -1, -1"),
         "CONNECTORS 4\n\t-1 -1 -1\n\t2 2 2\n\t3 3 3\n\t4 4 4\n"},
        {"world position under a parent, without the axis exchange",
         "," + helper("base", "100, 0, 0") + "," + helper("left propulsion", "1, 2, 3", ", \"parent\": 1"),
         "CONNECTORS 3\n\t0 0 0\n\t0 0 0\n\t101 2 3\n"},
        {"the position at time 0",
         ",{\"name\": \"connector\", \"kind\": \"helper\", \"transform\": [{\"tick\": 0, \"position\": [5,5,5]},"
         " {\"tick\": 160, \"position\": [50,50,50]}]}",
         "CONNECTORS 1\n\t5 5 5\n"},
        {"at the edges of the range", "," + helper("connector", "32767.9, -32768.9, 0"),
         "CONNECTORS 1\n\t32767 -32768 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        // The current time is tick 160, where the keyed helper stands at 50,50,50; its expected 5
        // 5 5 therefore proves that the position is taken at time 0.
        Outcome run = scratch.exportScene("{\"time\": {\"current\": 160}, \"nodes\": [" + std::string(kTriangle) +
                                          c.nodes + "]}");
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ(run.model, testutil::asWritten(stillHeader() + kTriangleLevel + c.connectors));
    }
}

TEST(PluginConnector, HelpersAloneMakeAModelOfConnectors)
{
    Scratch scratch;
    Outcome run = scratch.exportScene("{\"nodes\": [" + helper("vtol", "1, 2, 3") + "]}");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.model, testutil::asWritten(stillHeader() + "POINTS 0\nPOLYGONS 0\nCONNECTORS 2\n\t0 0 0\n\t1 2 3\n"));
}

TEST(PluginConnector, PositionsTheReaderCannotHoldAreRefused)
{
    // The range applies after truncation: 32767.9 passes above as 32767, while 32768 and -32769
    // are the first whole numbers refused. JSON has no literal for nan or inf, hence the quoted
    // strings.
    for (const char *position : {"32768, 0, 0", "0, -32769, 0", "0, 0, 1e9", "\"nan\", 0, 0", "0, \"inf\", 0"}) {
        SCOPED_TRACE(position);
        Scratch scratch;
        Outcome run = scratch.exportScene("{\"nodes\": [" + std::string(kTriangle) + "," +
                                          helper("connector", position) + "]}");
        // The result is 1 even for a refused export, so only the message and the empty folder tell
        // it from a successful one.
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.messages, std::vector<std::string>{"ZYMEXP: A connector position is not a number or lies "
                                                         "outside -32768 to 32767"});
        EXPECT_TRUE(run.files.empty());
    }
}

} // namespace
