/*
 * Supplies the program's pictures, from the user's theme folder where it has a usable file and
 * otherwise from image data linked into the program. A BuiltinImage decodes one embedded picture
 * on first use and can bring it to a wanted size; AppImages_LoadThemeImage tries the theme first
 * and falls back on such a holder. AppImageSet builds the icon bundle, the settings icons and the
 * logo once each and keeps them. The free functions at the end pass the current theme and settings
 * to the application's set, or to a private one when there is no application.
 */
#include "AppImages.h"

#include "App.h"
#include "AppConfig.h"
#include "Folders.h"

#include "Utilities/Console.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <vector>

namespace EmbeddedImages {
// Declares the two symbols of one embedded picture: EMBEDDED(AppIcon32) gives the byte array
// AppIcon32 and its length AppIcon32_size.
#define EMBEDDED(name)                                                                             \
    extern const unsigned char name[];                                                             \
    extern const unsigned name##_size;
EMBEDDED(AppIcon32)
EMBEDDED(AppIcon64)
EMBEDDED(AppIcon16)
EMBEDDED(BackgroundLogo)
EMBEDDED(ConfigIcon_Paths)
EMBEDDED(ConfigIcon_Plugins)
EMBEDDED(ConfigIcon_Gamefixes)
EMBEDDED(ConfigIcon_Speedhacks)
EMBEDDED(ConfigIcon_MemoryCard)
EMBEDDED(ConfigIcon_Video)
EMBEDDED(ConfigIcon_Cpu)
EMBEDDED(ConfigIcon_Appearance)
EMBEDDED(ButtonIcon_Camera)
EMBEDDED(AboutPicture)
#undef EMBEDDED
} // namespace EmbeddedImages

namespace {

// The size is kept as an address because the value of an extern constant is not known while this
// file compiles; its address still lets the table be constant data.
struct EmbeddedRecord {
    const wxChar* name;
    const unsigned char* data;
    const unsigned* size;
};

// The identifier also becomes the record's text, so RECORD(BackgroundLogo) carries the name
// L"BackgroundLogo". For the settings icons that text is the file name looked for in a theme
// folder.
#define RECORD(name)                                                                               \
    { L## #name, EmbeddedImages::name, &EmbeddedImages::name##_size }
// Indexed directly by BuiltinImageId, so the order here must be the order of that enumeration. A
// record too many fails to compile, but one too few leaves null pointers in the last entry, which
// BuiltinImageData would dereference.
const EmbeddedRecord embedded[BuiltinImage_Count] = {
    RECORD(AppIcon32),
    RECORD(AppIcon64),
    RECORD(AppIcon16),
    RECORD(BackgroundLogo),
    RECORD(ConfigIcon_Paths),
    RECORD(ConfigIcon_Plugins),
    RECORD(ConfigIcon_Gamefixes),
    RECORD(ConfigIcon_Speedhacks),
    RECORD(ConfigIcon_MemoryCard),
    RECORD(ConfigIcon_Video),
    RECORD(ConfigIcon_Cpu),
    RECORD(ConfigIcon_Appearance),
    RECORD(ButtonIcon_Camera),
    RECORD(AboutPicture),
};
#undef RECORD

bool IsUsable(const wxImage& image) {
    return image.IsOk() && image.GetWidth() > 0 && image.GetHeight() > 0;
}

// The area of [a0, a1) inside [b0, b1).
double Overlap(double a0, double a1, double b0, double b1) {
    // Ranges that do not meet give a negative difference, which becomes 0. For example [1.5, 3)
    // inside [1, 2) gives 2 - 1.5 = 0.5.
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

} // namespace

// The id is not range-checked and size must not be null. The bytes belong to the program itself,
// so the caller must not free them.
const unsigned char* BuiltinImageData(BuiltinImageId id, unsigned* size) {
    *size = *embedded[id].size;
    return embedded[id].data;
}

const wxChar* BuiltinImageName(BuiltinImageId id) {
    return embedded[id].name;
}

// Makes each target pixel the average of the source area it covers, weighted by overlap. Shrinking
// a row of 3 pixels to 2 gives fx = 1.5: pixel 0 covers [0, 1.5), all of source 0 and half of
// source 1. With reds 10, 40 and 100 the results are (10 + 20) / 1.5 = 20 and (20 + 100) / 1.5 =
// 80.
wxImage BoxResample(const wxImage& source, int width, int height) {
    const int sw = source.GetWidth(), sh = source.GetHeight();
    wxImage target(width, height, false);
    const bool alpha = source.HasAlpha();
    // The alpha channel must exist before SetAlpha writes to it, and the source's alpha may be
    // read only when it has one.
    if (alpha) target.InitAlpha();
    const double fx = double(sw) / width, fy = double(sh) / height;
    for (int y = 0; y < height; ++y) {
        const double y0 = y * fy, y1 = (y + 1) * fy;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * fx, x1 = (x + 1) * fx;
            double sum[4] = {}, area = 0;
            // Starts at the source row that holds the upper edge. The test against sh keeps a
            // lower edge that rounding pushed past the image from reading beyond the last row; the
            // column loop does the same with sw.
            for (int sy = int(y0); sy < sh && sy < y1; ++sy) {
                const double wy = Overlap(y0, y1, sy, sy + 1);
                for (int sx = int(x0); sx < sw && sx < x1; ++sx) {
                    const double w = wy * Overlap(x0, x1, sx, sx + 1);
                    if (w <= 0) continue;
                    sum[0] += w * source.GetRed(sx, sy);
                    sum[1] += w * source.GetGreen(sx, sy);
                    sum[2] += w * source.GetBlue(sx, sy);
                    if (alpha) sum[3] += w * source.GetAlpha(sx, sy);
                    area += w;
                }
            }
            if (area <= 0) continue;
            // Dividing by the area gathered makes enlarging work too, where a target pixel covers
            // less than one source pixel. The added 0.5 rounds to the nearest value, as the cast
            // alone would cut the fraction off.
            target.SetRGB(x, y, (unsigned char)(sum[0] / area + 0.5),
                          (unsigned char)(sum[1] / area + 0.5),
                          (unsigned char)(sum[2] / area + 0.5));
            if (alpha) target.SetAlpha(x, y, (unsigned char)(sum[3] / area + 0.5));
        }
    }
    return target;
}

// --------------------------------------------------------------------------------------
//  BuiltinImage
// --------------------------------------------------------------------------------------

BuiltinImage::BuiltinImage(BuiltinImageId id, int width, int height)
    : m_ResampleToWidth(width), m_ResampleToHeight(height), m_id(id) {}

void BuiltinImage::Load() {
    // Makes repeated calls cheap. After a failed decode the image is still unusable, so the next
    // call tries again.
    if (IsUsable(m_Image)) return;
    // AddHandler takes ownership of the handler, so nothing here deletes it; the lookup keeps a
    // second one from being added.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // The About picture is a JPEG: its handler must exist before it decodes.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    unsigned size = 0;
    const unsigned char* data = BuiltinImageData(m_id, &size);
    wxMemoryInputStream stream(data, size);
    // JPEG data begins with the bytes FF D8. The size is tested first so that shorter data is not
    // read past its end.
    const bool isJpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    m_Image.LoadFile(stream, isJpeg ? wxBITMAP_TYPE_JPEG : wxBITMAP_TYPE_PNG);
    // A -1 in either dimension keeps the decoded size. An image that failed to decode is left
    // alone, as there are no pixels to average.
    if (m_ResampleToWidth != -1 && m_ResampleToHeight != -1 && IsUsable(m_Image) &&
        (m_Image.GetWidth() != m_ResampleToWidth || m_Image.GetHeight() != m_ResampleToHeight))
        m_Image = BoxResample(m_Image, m_ResampleToWidth, m_ResampleToHeight);
}

// The reference is to the holder's own image: it ends with the holder, and changes made through it
// show in later calls. After a failed decode the image is not usable.
wxImage& BuiltinImage::Get() {
    Load();
    return m_Image;
}

// Uses the toolkit's scaling, where Resample averages areas. Both work from the held image and
// leave it unchanged, so repeated calls do not add up their losses.
wxImage BuiltinImage::Rescale(int width, int height) {
    Load();
    if (m_Image.GetWidth() == width && m_Image.GetHeight() == height) return m_Image;
    return m_Image.Scale(width, height);
}

wxImage BuiltinImage::Resample(int width, int height) {
    Load();
    if (m_Image.GetWidth() == width && m_Image.GetHeight() == height) return m_Image;
    return BoxResample(m_Image, width, height);
}

wxIcon BuiltinImage_MakeIcon(BuiltinImage& holder) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(holder.Get()));
    return icon;
}

// --------------------------------------------------------------------------------------
//  Themes
// --------------------------------------------------------------------------------------

ThemeChoice ThemeChoice::From(const wxString& deskTheme, const wxString& themesFolder) {
    ThemeChoice choice;
    if (deskTheme == L"default") return choice;
    // The name is joined to the themes folder: one that climbs out of it or names another
    // folder must not make the program read images from anywhere on the disk.
    if (deskTheme.empty() || deskTheme == L"." || deskTheme == L".." ||
        deskTheme.find_first_of(L"/\\") != wxString::npos) {
        MainConsole.WriteWarning(L"The theme name \"" + deskTheme +
                                 L"\" is not a folder of the themes folder; using the default "
                                 L"theme.");
        return choice;
    }
    // Only paths are built here, without a look at the disk: the name "blue" gives the folder
    // "blue" and the archive "blue.zip", both inside the themes folder.
    choice.UseTheme = true;
    choice.Folder = wxFileName(themesFolder, deskTheme).GetFullPath();
    choice.ZipFile = wxFileName(themesFolder, deskTheme + L".zip").GetFullPath();
    return choice;
}

// The first usable file wins, in the order png, jpg, bmp. It is returned at its own size; the
// holder's target size applies to the built-in picture alone.
wxImage AppImages_LoadThemeImage(const wxString& name, const ThemeChoice& theme,
                                 BuiltinImage& holder) {
    if (theme.UseTheme) {
        for (const wxChar* extension : {L"png", L"jpg", L"bmp"}) {
            const wxFileName file(theme.Folder, name + L"." + extension);
            if (!file.FileExists()) continue;
            wxImage image;
            // A broken file is skipped without the toolkit's own message box.
            wxLogNull quiet;
            if (image.LoadFile(file.GetFullPath(), wxBITMAP_TYPE_ANY) && IsUsable(image))
                return image;
        }
    }
    // Asked for last, so the embedded picture is not decoded when the theme supplied one.
    return holder.Get();
}

// --------------------------------------------------------------------------------------
//  AppImageSet
// --------------------------------------------------------------------------------------

AppImageSet::AppImageSet() = default;
AppImageSet::~AppImageSet() = default;

const wxIconBundle& AppImageSet::GetIconBundle() {
    if (!m_Bundle) {
        m_Bundle = std::make_unique<wxIconBundle>();
        for (BuiltinImageId id :
             {BuiltinImage_AppIcon32, BuiltinImage_AppIcon64, BuiltinImage_AppIcon16}) {
            BuiltinImage holder(id);
            m_Bundle->AddIcon(BuiltinImage_MakeIcon(holder));
        }
    }
    return *m_Bundle;
}

// The theme and size count only in the call that builds the list; later calls return the same list
// whatever they pass. That first call also fills in the image ids, so they must not be used before
// it.
wxImageList& AppImageSet::GetConfigIcons(const ThemeChoice& theme, int imageSize) {
    if (m_ConfigImages) return *m_ConfigImages;
    m_ConfigImages = std::make_unique<wxImageList>(32, 32, true, 1);
    AppImageIds::ConfigIds& ids = m_ImageId.Config;
    const struct {
        BuiltinImageId image;
        int* id;
    } icons[] = {
        {BuiltinImage_ConfigIcon_Paths, &ids.Paths},
        {BuiltinImage_ConfigIcon_Plugins, &ids.Plugins},
        {BuiltinImage_ConfigIcon_Gamefixes, &ids.Gamefixes},
        {BuiltinImage_ConfigIcon_Speedhacks, &ids.Speedhacks},
        {BuiltinImage_ConfigIcon_MemoryCard, &ids.MemoryCard},
        {BuiltinImage_ConfigIcon_Video, &ids.Video},
        {BuiltinImage_ConfigIcon_Cpu, &ids.Cpu},
        {BuiltinImage_ConfigIcon_Appearance, &ids.Appearance},
    };
    // Add returns the picture's index in the list, which is stored through the pointer: 0 for
    // Paths, then counting up in table order as long as each one is added.
    for (const auto& icon : icons) {
        BuiltinImage holder(icon.image, imageSize, imageSize);
        *icon.id = m_ConfigImages->Add(
            wxBitmap(AppImages_LoadThemeImage(BuiltinImageName(icon.image), theme, holder)));
    }
    return *m_ConfigImages;
}

const wxBitmap& AppImageSet::GetLogo(const ThemeChoice& theme) {
    if (m_Bitmap_Logo) return *m_Bitmap_Logo;
    // The archive is only reported, not opened: loading goes on with the theme's folder and then
    // the built-in logo.
    if (theme.UseTheme && wxFileName::FileExists(theme.ZipFile))
        MainConsole.WriteError(L"Loading themes from zipfile is not supported yet.\nFalling "
                               L"back on default theme.");
    BuiltinImage holder(BuiltinImage_BackgroundLogo);
    m_Bitmap_Logo =
        std::make_unique<wxBitmap>(AppImages_LoadThemeImage(L"BackgroundLogo", theme, holder));
    return *m_Bitmap_Logo;
}

// --------------------------------------------------------------------------------------
//  The application's set
// --------------------------------------------------------------------------------------

ThemeChoice CurrentThemeChoice() {
    const wxString theme = g_Conf ? g_Conf->DeskTheme : wxString(L"default");
    return ThemeChoice::From(theme, GetDefaultFolder(FolderId_Themes).ToString());
}

AppImageSet& OrlixApp::AccessImages() {
    // Keeps two threads that ask at the same time from each creating a set. The lock ends with
    // this function and does not cover what callers then do with the set.
    std::lock_guard<std::mutex> locker(m_resourceLock);
    if (!m_images) m_images = std::make_unique<AppImageSet>();
    return *m_images;
}

AppImageIds& OrlixApp::GetImageIds() {
    return AccessImages().GetImageIds();
}

namespace {

// Without the application (tests of other applications) the images come from a set of
// their own.
AppImageSet& ImageSet() {
    if (OrlixApp* app = GetOrlixApp()) return app->AccessImages();
    // Held by a pointer that is not deleted, so no image is destroyed during the teardown of
    // static objects at exit.
    static AppImageSet* own = new AppImageSet();
    return *own;
}

} // namespace

const wxIconBundle& AppImages_IconBundle() {
    return ImageSet().GetIconBundle();
}

wxImageList& AppImages_ConfigIcons() {
    return ImageSet().GetConfigIcons(CurrentThemeChoice(),
                                     g_Conf ? g_Conf->Listbook_ImageSize : 32);
}

// The settings icon ids are set by the first AppImages_ConfigIcons call, which has to come before
// they are read.
AppImageIds& AppImages_ImageIds() {
    return ImageSet().GetImageIds();
}

const wxBitmap& AppImages_LoadLogo() {
    return ImageSet().GetLogo(CurrentThemeChoice());
}
