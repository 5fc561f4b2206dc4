// Kestrel.dle as the host sees it: the four exports, the descriptor, the
// exporter's texts and the string table.
#include "plugin_harness.h"

#include <cstring>

namespace {

// Each export is looked up by its name and then called through the pointer, as a host would call
// it. Names and return values are both part of what is checked, so renaming an export fails here
// even if its body is unchanged.
TEST(PluginLibrary, ExportsAnswerAsTheHostExpects)
{
    auto description = plugin::entry<LibDescriptionProc>("LibDescription");
    auto classes = plugin::entry<LibNumberClassesProc>("LibNumberClasses");
    auto classDesc = plugin::entry<LibClassDescProc>("LibClassDesc");
    auto version = plugin::entry<LibVersionProc>("LibVersion");
    // The lookups must all succeed before anything is called, because a null function pointer
    // would end the whole run instead of failing this test.
    ASSERT_TRUE(description && classes && classDesc && version);
    EXPECT_STREQ(description(), "ZYM File Export DLL");
    EXPECT_EQ(classes(), 1);
    EXPECT_NE(classDesc(0), nullptr);
    // Two calls must give the same pointer: the host is handed one lasting descriptor, not a new
    // one for each call.
    EXPECT_EQ(classDesc(0), classDesc(0));
    // Index 0 is the only valid one, as LibNumberClasses answers 1. The index just past the end, a
    // later one and a negative one must give null.
    for (int i : {1, 2, -1}) EXPECT_EQ(classDesc(i), nullptr) << i;
    // The next two lines check one value in two notations: 0x0BB8 * 65536 + 0x0700 = 196608000 +
    // 1792 = 196609792.
    EXPECT_EQ(version(), 0x0BB80700u);
    EXPECT_EQ(version(), 196609792u);
}

TEST(PluginLibrary, DescriptorDescribesTheSceneExporter)
{
    ClassDesc *desc = plugin::module().descriptor;
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->IsPublic(), 1);
    EXPECT_STREQ(desc->ClassName(), "Kestrel");
    EXPECT_EQ(desc->SuperClassID(), (SClass_ID)0xA20);
    EXPECT_EQ(desc->ClassID(), Class_ID(0x71901F6Fu, 0x3F4E21A9u));
    EXPECT_STREQ(desc->Category(), "Scene Export");
    // Both calls get a null argument, so the descriptor must answer 0 without reading through it.
    EXPECT_EQ(desc->BeginCreate(nullptr), 0);
    EXPECT_EQ(desc->EndCreate(nullptr), 0);
}

TEST(PluginLibrary, ExporterTexts)
{
    ClassDesc *desc = plugin::module().descriptor;
    ASSERT_NE(desc, nullptr);
    // The test owns the exporter that Create returns and deletes it at the end.
    SceneExport *exporter = (SceneExport *)desc->Create(TRUE);
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(exporter->ExtCount(), 1);
    EXPECT_STREQ(exporter->Ext(0), "ZYM");
    // Indices outside ExtCount must give an empty string and not null, so a caller can print the
    // result without a check.
    for (int n : {1, 5, -1}) {
        ASSERT_NE(exporter->Ext(n), nullptr);
        EXPECT_STREQ(exporter->Ext(n), "");
    }
    EXPECT_STREQ(exporter->LongDesc(), "Kestrel ZYM Object File");
    EXPECT_STREQ(exporter->ShortDesc(), "Kestrel");
    ASSERT_NE(exporter->AuthorName(), nullptr);
    EXPECT_GT(strlen(exporter->AuthorName()), 0u);
    ASSERT_NE(exporter->CopyrightMessage(), nullptr);
    EXPECT_GT(strlen(exporter->CopyrightMessage()), 0u);
    EXPECT_STREQ(exporter->OtherMessage1(), "");
    EXPECT_STREQ(exporter->OtherMessage2(), "");
    EXPECT_EQ(exporter->Version(), 100u);
    EXPECT_FALSE(exporter->SupportsOptions(0, 0));
    // There is nothing to compare here: the call has only to return when it is given no parent
    // window.
    exporter->ShowAbout(nullptr);
    delete exporter;
}

TEST(PluginLibrary, StringTableHoldsEveryText)
{
    const struct {
        UINT id;
        const char *text;
    } texts[] = {
        {1, "ZYMEXP"},
        {2, "No Material"},
        {40231, "Scene Export"},
        {40233, "No data to export"},
        {40234, "Can't create output file"},
        {40235, "Write error on file"},
        {40236, "Kestrel"},
        {40237, "ZYM File Export DLL"},
        {40238, "Kestrel ZYM Object File"},
        {40239, "The Vertex is not stored in the list"},
        {40240, "Error in creating the Texture Bitmap"},
        {40242, "Texture Bitmap missing or format unsupported"},
        {40243, "A texture bitmap has been omitted for a material"},
        {40244, "A texture coordinate is negative - most likely cause is if the texture has been rotated. Check "
                "the texture covers the mesh. The LOOKER viewer will crash with negative texture coordinates"},
        {40245, "A material is using texture rotation, this feature is not supported in this release"},
        {40251, "ANIM3DTRANS"},
        {40252, "Helper 0bject could not be linked to connector tag"},
        {40253, "ANIMOBJECT"},
        {40254, "User-defined string not recognised in object "},
        {40255, "Anim flag specified but no anim data present!"},
        {40256, "Anim data present with no anim flag specified!"},
        {40257, "ANIM3DFRAMES"},
        {40258, "Material assigned but no texture verts in object "},
    };
    HMODULE module = plugin::module().handle;
    ASSERT_NE(module, nullptr);
    for (const auto &t : texts) {
        char buffer[256];
        // LoadStringA returns the characters copied without the final zero, or 0 for an unknown
        // id. A shortened text therefore fails on its length, and the buffer has room for the
        // longest entry in the list.
        int n = LoadStringA(module, t.id, buffer, sizeof buffer);
        EXPECT_EQ(n, (int)strlen(t.text)) << t.id;
        EXPECT_STREQ(buffer, t.text) << t.id;
    }
    // These two ids must exist, but their wording is not fixed. They are the 2 added to the count
    // at the end.
    for (UINT id : {40222u, 40223u}) {
        char buffer[256];
        EXPECT_GT(LoadStringA(module, id, buffer, sizeof buffer), 0) << id;
    }

    // The table's entries are all US English; nothing is given twice.
    auto table = (const PlatformString *)GetProcAddress(module, "platformStringTable");
    ASSERT_NE(table, nullptr);
    int count = 0;
    // The entry with a null text ends the table. Each entry is compared with those before it, so a
    // repeated id is reported at its second place.
    for (const PlatformString *s = table; s->text; s++, count++) {
        EXPECT_EQ(s->language, 1033) << s->id;
        for (const PlatformString *r = table; r != s; r++) EXPECT_NE(r->id, s->id);
    }
    // A lower bound of 23 + 2 = 25 entries: strings may be added to the table without changing
    // this test.
    EXPECT_GE(count, (int)(sizeof texts / sizeof texts[0]) + 2);
}

} // namespace
