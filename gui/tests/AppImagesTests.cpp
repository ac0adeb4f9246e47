// The built-in images as an outside reader sees them, the holder's resampling, the theme
// rules and the image set's products.

#include "AppConfig.h"
#include "AppImages.h"
#include "Folders.h"
#include "MainFrame.h"
#include "CapturedConsole.h"
#include "GuiTest.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/statbmp.h>

#include <unistd.h>

#include <fstream>

namespace {

// Checks the embedded pictures, the resampling, the theme lookup and the image set by values a
// test can measure: sizes, colours and list indices. The built-in data goes through two readers, a
// Python script that parses the PNG written to a temporary folder and the holder's own decoding
// into a wxImage, and both must agree with one table. The theme tests put files of distinct sizes
// into a folder on disk, so the size of the result tells which file was chosen. The last test goes
// through the settings record and the main frame; it writes into the default themes folder and
// removes what it made.
std::string WriteBuiltin(const std::string& folder, BuiltinImageId id) {
    unsigned size = 0;
    const unsigned char* data = BuiltinImageData(id, &size);
    const std::string path =
        folder + "/" + std::string(wxString(BuiltinImageName(id)).utf8_str()) + ".png";
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the path goes to another process.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), size);
    return path;
}

// "width height depth colourtype" from the file's IHDR, read by Python.
std::string OutsideHeader(const std::string& path) {
    // Bytes 16 to 25 hold two big-endian 32-bit sizes and two single bytes. The print adds the
    // newline that the table's strings end with, and a failed assert ends the script before
    // anything is printed, so the comparison fails too.
    return RunTool({"/usr/bin/python3", "-c",
                    "import struct,sys\n"
                    "d=open(sys.argv[1],'rb').read()\n"
                    "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n' and d[12:16]==b'IHDR'\n"
                    "print('%d %d %d %d'%struct.unpack('>IIBB',d[16:26]))",
                    path});
}

TEST(BuiltinImages, EachIsAPngOfItsSizeAsAnOutsideReaderSeesIt) {
    TempFolder folder;
    const struct {
        BuiltinImageId id;
        const char* header; // 8 bits; colour type 6 with alpha, 3 palette
    } table[] = {
        {BuiltinImage_AppIcon32, "32 32 8 6\n"},
        {BuiltinImage_AppIcon64, "64 64 8 6\n"},
        {BuiltinImage_AppIcon16, "16 16 8 6\n"},
        {BuiltinImage_BackgroundLogo, "380 180 8 6\n"},
        {BuiltinImage_ConfigIcon_Paths, "128 128 8 6\n"},
        {BuiltinImage_ConfigIcon_Plugins, "128 128 8 6\n"},
        {BuiltinImage_ConfigIcon_Gamefixes, "128 128 8 6\n"},
        {BuiltinImage_ConfigIcon_Speedhacks, "106 106 8 6\n"},
        {BuiltinImage_ConfigIcon_MemoryCard, "128 128 8 6\n"},
        {BuiltinImage_ConfigIcon_Video, "256 256 8 6\n"},
        {BuiltinImage_ConfigIcon_Cpu, "256 256 8 6\n"},
        {BuiltinImage_ConfigIcon_Appearance, "128 128 8 3\n"},
        {BuiltinImage_ButtonIcon_Camera, "24 18 8 6\n"},
    };
    // Every PNG; the About picture, a JPEG, is read by the About box's test.
    static_assert(sizeof(table) / sizeof(table[0]) == BuiltinImage_Count - 1, "every PNG");
    for (const auto& c : table) {
        SCOPED_TRACE(wxString(BuiltinImageName(c.id)).utf8_str().data());
        EXPECT_EQ(c.header, OutsideHeader(WriteBuiltin(folder.Path(), c.id)));
        BuiltinImage holder(c.id);
        const wxImage& image = holder.Get();
        ASSERT_TRUE(image.IsOk());
        // atoi stops at the first blank: "380 180 8 6" gives 380, so the decoded image is compared
        // by width here and the height is left to the outside reader.
        EXPECT_EQ(std::atoi(c.header), image.GetWidth());
    }
}

TEST(BuiltinImages, ABoxResampleAveragesColourAndAlpha) {
    wxImage source(4, 4, false);
    // The image has no alpha channel until this call, and SetAlpha needs one.
    source.InitAlpha();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            source.SetRGB(x, y, (unsigned char)(x * 40), (unsigned char)(y * 60), 200);
            // A checkerboard: each 2 x 2 block holds two transparent and two opaque pixels,
            // whichever block is averaged. The mean is 510 / 4 = 127.5, and the 128 expected below
            // pins the rounding upwards.
            source.SetAlpha(x, y, (unsigned char)((x + y) % 2 ? 255 : 0));
        }
    const wxImage target = BoxResample(source, 2, 2);
    ASSERT_EQ(wxSize(2, 2), target.GetSize());
    ASSERT_TRUE(target.HasAlpha());
    // The top-left target pixel covers x 0..1, y 0..1: red (0+40)/2, green (0+60)/2.
    EXPECT_EQ(20, target.GetRed(0, 0));
    EXPECT_EQ(30, target.GetGreen(0, 0));
    EXPECT_EQ(200, target.GetBlue(0, 0));
    // The bottom-right target pixel covers x 2..3 and y 2..3: red (80+120)/2 = 100, green
    // (120+180)/2 = 150.
    EXPECT_EQ(100, target.GetRed(1, 1));
    EXPECT_EQ(150, target.GetGreen(1, 1));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(128, target.GetAlpha(x, y)) << x << "," << y; // half 0, half 255
}

TEST(BuiltinImages, TheHolderGivesItsImageAtTheRequestedSize) {
    BuiltinImage own(BuiltinImage_ConfigIcon_Speedhacks);
    wxImage& image = own.Get();
    // IsSameAs compares the shared data and not the pixels, so asking for the size the image
    // already has must hand back the same image without a copy.
    EXPECT_TRUE(own.Rescale(106, 106).IsSameAs(image));
    EXPECT_TRUE(own.Resample(106, 106).IsSameAs(image));
    EXPECT_EQ(wxSize(53, 53), own.Resample(53, 53).GetSize());
    // The proportions are not kept: a square source gives exactly the 20 x 30 that was asked for.
    EXPECT_EQ(wxSize(20, 30), own.Rescale(20, 30).GetSize());
    EXPECT_TRUE(own.Resample(53, 53).HasAlpha());

    BuiltinImage requested(BuiltinImage_ConfigIcon_Speedhacks, 32, 32);
    EXPECT_EQ(wxSize(32, 32), requested.Get().GetSize());
}

// A themes folder with one theme folder in it.
struct ThemeFolder {
    // Must stay declared before the theme path, which the constructor builds from this folder's
    // path.
    TempFolder themes;
    std::string theme;
    explicit ThemeFolder(const std::string& name = "Night") : theme(themes.Path() + "/" + name) {
        int status = -1;
        RunTool({"/bin/mkdir", "-p", theme}, &status);
        EXPECT_EQ(0, status);
        // wxWidgets starts with the BMP handler alone; the PNG and JPEG files of these tests can
        // be neither saved nor loaded before this call.
        wxInitAllImageHandlers();
    }
    // Fills a square with one shade of red, so that size and red value together identify the file
    // later. A failed ASSERT leaves this function only, and the calling test goes on.
    void Save(const std::string& file, int size, unsigned char red, wxBitmapType type) {
        wxImage image(size, size);
        image.SetRGB(wxRect(0, 0, size, size), red, 0, 0);
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(theme + "/" + file), type));
    }
    ThemeChoice Choice(const wxString& name = L"Night") const {
        return ThemeChoice::From(name, wxString::FromUTF8(themes.Path()));
    }
};

TEST(Themes, TheFirstFileThatLoadsWinsAtItsOwnSize) {
    ThemeFolder folder;
    // A file that exists but can't be decoded must not end the search: the JPEG comes next, and
    // the BMP of another size and a dark red would show if it were taken instead.
    WriteFileText(wxString::FromUTF8(folder.theme + "/ConfigIcon_Cpu.png"), "not a png");
    folder.Save("ConfigIcon_Cpu.jpg", 48, 250, wxBITMAP_TYPE_JPEG);
    folder.Save("ConfigIcon_Cpu.bmp", 40, 10, wxBITMAP_TYPE_BMP);
    BuiltinImage holder(BuiltinImage_ConfigIcon_Cpu, 32, 32);
    const wxImage image = AppImages_LoadThemeImage(L"ConfigIcon_Cpu", folder.Choice(), holder);
    EXPECT_EQ(wxSize(48, 48), image.GetSize());
    // JPEG is lossy, so the red is checked against a bound and not against the exact 250; the
    // BMP's 10 stays far below it.
    EXPECT_GT(image.GetRed(24, 24), 200);

    // A name the theme lacks, and no theme at all: the built-in at the holder's size.
    BuiltinImage paths(BuiltinImage_ConfigIcon_Paths, 32, 32);
    EXPECT_EQ(wxSize(32, 32),
              AppImages_LoadThemeImage(L"ConfigIcon_Paths", folder.Choice(), paths).GetSize());
    BuiltinImage cpu(BuiltinImage_ConfigIcon_Cpu);
    EXPECT_EQ(
        wxSize(256, 256),
        AppImages_LoadThemeImage(L"ConfigIcon_Cpu", folder.Choice(L"default"), cpu).GetSize());
}

TEST(Themes, OnlyExactlyDefaultIsNoThemeAndANameMayNotLeaveTheFolder) {
    ThemeFolder folder;
    // "Default" with a capital counts as a theme although this folder has no such subfolder, so
    // the choice goes by the name alone and does not ask whether the folder exists.
    const struct {
        const wxChar* name;
        bool used;
        bool warned;
    } table[] = {
        {L"default", false, false}, {L"Default", true, false}, {L"Night", true, false},
        {L"../x", false, true},     {L"a/b", false, true},     {L"..", false, true},
        {L"a\\b", false, true},     {L"", false, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(wxString(c.name).utf8_str().data());
        // A new capture for each row keeps an earlier row's warning out of this one's check.
        CapturedConsole console;
        const ThemeChoice choice = folder.Choice(c.name);
        EXPECT_EQ(c.used, choice.UseTheme);
        EXPECT_EQ(c.warned, !console.Lines().empty());
        if (c.used) {
            EXPECT_EQ(wxString::FromUTF8(folder.themes.Path()) + L"/" + c.name, choice.Folder);
        }
    }
}

TEST(ImageSet, ItsProductsAreBuiltOnceInTheirOrder) {
    ThemeFolder folder;
    folder.Save("ConfigIcon_Video.png", 48, 250, wxBITMAP_TYPE_PNG);
    WriteFileText(wxString::FromUTF8(folder.themes.Path() + "/Night.zip"), "PK");
    AppImageSet set;
    const AppImageIds::ConfigIds& ids = set.GetImageIds().Config;
    EXPECT_EQ(-1, ids.Paths);

    wxImageList& icons = set.GetConfigIcons(folder.Choice(), 32);
    // The theme and size count at the first call only: another theme and another size still return
    // the list already built.
    EXPECT_EQ(&icons, &set.GetConfigIcons(folder.Choice(L"default"), 16));
    EXPECT_EQ(8, icons.GetImageCount());
    const int order[] = {ids.Paths,      ids.Plugins, ids.Gamefixes, ids.Speedhacks,
                         ids.MemoryCard, ids.Video,   ids.Cpu,       ids.Appearance};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i, order[i]);
    // Building the configuration icons leaves the toolbar's indices unset.
    EXPECT_EQ(-1, set.GetImageIds().Toolbars.Settings);

    const wxIconBundle& bundle = set.GetIconBundle();
    EXPECT_EQ(&bundle, &set.GetIconBundle());
    ASSERT_EQ(3u, bundle.GetIconCount());
    // The order is 32, 64, 16 and not sorted by size.
    EXPECT_EQ(32, bundle.GetIconByIndex(0).GetWidth());
    EXPECT_EQ(64, bundle.GetIconByIndex(1).GetWidth());
    EXPECT_EQ(16, bundle.GetIconByIndex(2).GetWidth());

    CapturedConsole console;
    // The theme has no background logo, so the built-in one at 380 x 180 is used. The zip file
    // beside the theme folder causes the message, which may come once for the two calls because
    // the second returns the stored bitmap.
    const wxBitmap& logo = set.GetLogo(folder.Choice());
    EXPECT_EQ(&logo, &set.GetLogo(folder.Choice()));
    EXPECT_EQ(wxSize(380, 180), logo.GetSize());
    size_t zipLines = 0;
    for (const wxString& line : console.Lines())
        if (line.StartsWith(L"Loading themes from zipfile is not supported yet.")) ++zipLines;
    EXPECT_EQ(1u, zipLines);
}

TEST(ImageSet, AThemesBackgroundLogoReplacesTheBuiltIn) {
    ThemeFolder folder;
    folder.Save("BackgroundLogo.png", 60, 250, wxBITMAP_TYPE_PNG);
    AppImageSet set;
    EXPECT_EQ(wxSize(60, 60), set.GetLogo(folder.Choice()).GetSize());
}

// The settings' theme reaches the main frame's background (the application's own set, built
// at its first use).
TEST(ImageSet, AThemesBackgroundLogoShowsInTheMainFrame) {
    SettingsHome home;
    ReplaceGuiConfig(std::make_unique<GuiConfig>());
    // The process id keeps the folder apart from existing themes and from a test run going on at
    // the same time.
    const wxString name = wxString::Format(L"ThemeTest%d", int(getpid()));
    g_Conf->DeskTheme = name;
    const wxString themes = GetDefaultFolder(FolderId_Themes).ToString();
    // Must be asked before the Mkdir below, which also creates missing parents; the clean-up needs
    // to know whether the themes folder was there before.
    const bool hadThemes = wxDirExists(themes);
    const wxString folder = themes + L"/" + name;
    ASSERT_TRUE(wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL));
    wxInitAllImageHandlers();
    wxImage red(60, 40);
    red.SetRGB(wxRect(0, 0, 60, 40), 250, 0, 0);
    ASSERT_TRUE(red.SaveFile(folder + L"/BackgroundLogo.png", wxBITMAP_TYPE_PNG));

    MainFrame* frame = new MainFrame(L"themed");
    auto* background =
        dynamic_cast<wxStaticBitmap*>(wxWindow::FindWindowByName(L"staticBitmap", frame));
    ASSERT_NE(nullptr, background);
    const wxBitmap shown = background->GetBitmap();
    EXPECT_EQ(wxSize(60, 40), shown.GetSize());
    EXPECT_EQ(250, shown.ConvertToImage().GetRed(30, 20));
    // Destroy only schedules the deletion of a top-level window, so the loop has to run until the
    // window list is empty.
    frame->Destroy();
    RunLoopUntil([] { return wxTopLevelWindows.empty(); });
    // Removes the whole themes folder only when this test created it; otherwise just the theme's
    // own folder goes.
    wxFileName::Rmdir(hadThemes ? folder : themes, wxPATH_RMDIR_RECURSIVE);
    ReplaceGuiConfig(nullptr);
}

} // namespace
