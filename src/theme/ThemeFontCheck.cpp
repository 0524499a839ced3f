/*
 * Decides whether bytes are a font that a theme may embed and, if so, describes it. checkFont
 * tests the size, the leading signature, whether FreeType opens the bytes, the PostScript name and
 * the variation axes, in that order. A failed step throws through rejectFont, so an asset is
 * returned only after all of them pass, and only accepted fonts are hashed.
 */
#include "theme/ThemeFontCheck.h"

#include "theme/ThemeValidationError.h"

#include <QCryptographicHash>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H

#include <memory>

namespace talvenor {

namespace {

constexpr auto kNotOneStaticFace = "Theme font must be one static TTF or OTF face.";

[[noreturn]] void rejectFont(const char *message)
{
    throw ThemeValidationError(QString::fromLatin1(message));
}

bool hasSignatureOf(const QByteArray &bytes, ThemeFontFormat format)
{
    if (format == ThemeFontFormat::otf)
        return bytes.startsWith("OTTO");
    // The explicit length keeps the zero bytes, at which a plain C string would end. A font
    // collection starts with "ttcf" and so matches neither format.
    return bytes.startsWith(QByteArray("\x00\x01\x00\x00", 4)) || bytes.startsWith("true");
}

struct FreeTypeLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FreeTypeFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FreeTypeLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, FreeTypeLibraryDeleter>;
using FreeTypeFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, FreeTypeFaceDeleter>;

// The axis count of the font's fvar table; FreeType reports a font as multiple masters only when
// it can also vary its glyphs, while any axis makes the face variable.
bool hasFontVariationTableAxes(FT_Face face)
{
    FT_ULong length = 0;
    // Given a null buffer, FreeType only reports the table's length. A font without the table
    // gives an error here, which means no axes.
    if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('f', 'v', 'a', 'r'), 0, nullptr, &length) != 0 || length < 16)
        return false;
    FT_Byte header[16];
    FT_ULong headerLength = sizeof header;
    if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG('f', 'v', 'a', 'r'), 0, header, &headerLength) != 0)
        return false;
    // The count is a big-endian 16-bit field at offset 8: the bytes 00 02 give (0 << 8) | 2 = 2
    // axes.
    const unsigned axisCount = (unsigned(header[8]) << 8) | header[9];
    return axisCount > 0;
}

bool hasVariationAxes(FT_Library library, FT_Face face)
{
    if (hasFontVariationTableAxes(face))
        return true;
    if (!FT_HAS_MULTIPLE_MASTERS(face))
        return false;
    FT_MM_Var *variations = nullptr;
    // Axes that are announced but cannot be read count as present, so the font is refused.
    if (FT_Get_MM_Var(face, &variations) != 0)
        return true;
    const bool hasAxes = variations->num_axis > 0;
    FT_Done_MM_Var(library, variations);
    return hasAxes;
}

} // namespace

// Each call has its own FreeType library: a library and its faces serve one thread at a time.
ThemeFontAsset themeFontCheck::checkFont(const QByteArray &bytes, ThemeFontFormat format)
{
    if (bytes.size() > kMaximumFontBytes)
        rejectFont(kTooLargeMessage);
    if (!hasSignatureOf(bytes, format))
        rejectFont(kNotOneStaticFace);

    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0)
        rejectFont(kNotOneStaticFace);
    // Must be declared before the face, so that the face is released first: FT_Done_FreeType also
    // destroys faces still open, and a later FT_Done_Face would touch freed memory.
    const FreeTypeLibrary library(rawLibrary);
    FT_Face rawFace = nullptr;
    // FreeType reads the buffer in place, so `bytes` must outlive the face.
    if (FT_New_Memory_Face(rawLibrary, reinterpret_cast<const FT_Byte *>(bytes.constData()), FT_Long(bytes.size()), 0,
                           &rawFace)
        != 0)
        rejectFont(kNotOneStaticFace);
    const FreeTypeFace face(rawFace);
    const char *postScriptName = FT_Get_Postscript_Name(rawFace);
    if (!postScriptName || !*postScriptName)
        rejectFont(kNotOneStaticFace);
    if (hasVariationAxes(rawLibrary, rawFace))
        rejectFont("Variable fonts are not supported.");
    return {.data = bytes,
            .format = format,
            .postScriptName = QString::fromUtf8(postScriptName),
            .digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

} // namespace talvenor
