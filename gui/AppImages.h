#pragma once

// The program's built-in images (the application icons, the main window's background logo
// and the settings pages' icons, embedded PNGs) and the application's image set, whose
// products a theme folder may replace image by image. Main thread, except the set's
// creation, which the application serialises.

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include <memory>

enum BuiltinImageId {
    BuiltinImage_AppIcon32,
    BuiltinImage_AppIcon64,
    BuiltinImage_AppIcon16,
    BuiltinImage_BackgroundLogo,
    BuiltinImage_ConfigIcon_Paths,
    BuiltinImage_ConfigIcon_Plugins,
    BuiltinImage_ConfigIcon_Gamefixes,
    BuiltinImage_ConfigIcon_Speedhacks,
    BuiltinImage_ConfigIcon_MemoryCard,
    BuiltinImage_ConfigIcon_Video,
    BuiltinImage_ConfigIcon_Cpu,
    BuiltinImage_ConfigIcon_Appearance,
    BuiltinImage_ButtonIcon_Camera, // the settings dialogs' screenshot button
    BuiltinImage_AboutPicture,      // a JPEG
    BuiltinImage_Count
};

// A short-lived holder of one built-in image: set the requested size, take the image, drop
// the holder. -1 keeps the image's own size.
class BuiltinImage {
public:
    explicit BuiltinImage(BuiltinImageId id, int width = -1, int height = -1);
    virtual ~BuiltinImage() = default;

    virtual wxImage& Get();
    // The image itself when it has that size, else a scaled copy (the toolkit's scaling).
    virtual wxImage Rescale(int width, int height);
    // The image itself when it has that size, else a box-resampled copy.
    virtual wxImage Resample(int width, int height);

    BuiltinImageId Id() const { return m_id; }
    int m_ResampleToWidth;
    int m_ResampleToHeight;

protected:
    void Load();

    BuiltinImageId m_id;
    wxImage m_Image;
};

// The embedded PNG bytes of an image (its file name without the extension names it).
const unsigned char* BuiltinImageData(BuiltinImageId id, unsigned* size);
const wxChar* BuiltinImageName(BuiltinImageId id);

// Each target pixel the average of the source pixels it covers (alpha included).
wxImage BoxResample(const wxImage& source, int width, int height);
wxIcon BuiltinImage_MakeIcon(BuiltinImage& holder);

struct AppImageIds {
    struct ConfigIds {
        int Paths = -1, Plugins = -1, Speedhacks = -1, Gamefixes = -1, MemoryCard = -1, Video = -1,
            Cpu = -1, Appearance = -1;
    } Config;
    // Not set by the image set.
    struct ToolbarIds {
        int Settings = -1, Play = -1, Resume = -1, PluginVideo = -1, PluginAudio = -1,
            PluginPad = -1;
    } Toolbars;
};
static_assert(sizeof(AppImageIds) == 14 * sizeof(int), "the ids are fourteen indexes");

// Where a theme's images are looked for. A name that is exactly "default" is no theme; a
// name that would leave the themes folder (a separator, "." or "..") is refused and counts
// as "default".
struct ThemeChoice {
    bool UseTheme = false;
    wxString Folder;  // the theme's own folder
    wxString ZipFile; // the theme packed as an archive (not read)

    static ThemeChoice From(const wxString& deskTheme, const wxString& themesFolder);
};

// A theme's file named name.png, name.jpg or name.bmp (the first that loads), at its own
// size; else the holder's built-in image.
wxImage AppImages_LoadThemeImage(const wxString& name, const ThemeChoice& theme,
                                 BuiltinImage& holder);

class AppImageSet {
public:
    AppImageSet();
    ~AppImageSet();

    AppImageIds& GetImageIds() { return m_ImageId; }
    // Each built on the first call from the theme then chosen, the same object afterwards.
    const wxIconBundle& GetIconBundle();
    wxImageList& GetConfigIcons(const ThemeChoice& theme, int imageSize);
    const wxBitmap& GetLogo(const ThemeChoice& theme);

protected:
    AppImageIds m_ImageId;
    std::unique_ptr<wxImageList> m_ConfigImages;
    std::unique_ptr<wxIconBundle> m_Bundle;
    std::unique_ptr<wxBitmap> m_Bitmap_Logo;
    // Not created by the set; released with it.
    std::unique_ptr<wxImageList> m_ToolbarImages;
    std::unique_ptr<wxBitmap> m_Bitmap_ExtraLogo;
};

// The application's set (OrlixApp::AccessImages) with the theme of the settings.
const wxIconBundle& AppImages_IconBundle();
wxImageList& AppImages_ConfigIcons();
// The indexes into the icon lists (set by AppImages_ConfigIcons).
AppImageIds& AppImages_ImageIds();
const wxBitmap& AppImages_LoadLogo();
ThemeChoice CurrentThemeChoice();
