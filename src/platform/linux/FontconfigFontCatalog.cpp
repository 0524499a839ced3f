/*
 * Answers questions about installed fonts by querying Fontconfig, or with nothing when no
 * configuration can be loaded. create() loads one configuration and hands it to the catalog, which
 * asks it everything afterwards. The full listing and the lookup by PostScript name both go
 * through list(), one with an empty pattern and the other with the name in it, while a family name
 * takes the separate route of Fontconfig's best match. The library's objects sit in unique_ptr
 * aliases with matching destroy functions, so early returns release them too.
 */
#include "platform/InstalledFontCatalog.h"
#include "platform/PlatformLogging.h"

#include <fontconfig/fontconfig.h>

#include <map>

namespace talvenor {

namespace {

struct ConfigDeleter {
    void operator()(FcConfig *config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
    void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet *objects) const { FcObjectSetDestroy(objects); }
};
struct FontSetDeleter {
    void operator()(FcFontSet *fonts) const { FcFontSetDestroy(fonts); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using ObjectSet = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

// Takes the first value (index 0) where a pattern holds several, such as a family named in more
// than one language. The text belongs to the pattern, so it is copied before the pattern can go; a
// missing value gives an empty string.
QString stringOf(const FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

// Fontconfig over a configuration of its own, loaded when made: FcInitLoadConfigAndFonts reads
// the file FONTCONFIG_FILE names (or the default) and scans the fonts through the caches. The
// configuration is used from one thread at a time, as the seam promises.
class FontconfigFontCatalog final : public InstalledFontCatalog {
public:
    FontconfigFontCatalog(Config config, QStringList userFolders)
        : m_config(std::move(config))
        , m_userFolders(std::move(userFolders))
    {
    }

    // An empty pattern sets no condition, so every font of the configuration matches.
    QList<InstalledFontFace> faces() const override { return list(Pattern(FcPatternCreate())); }

    // A theme's text resolves its font by name for every preview drawn; the configuration was
    // loaded once and never changes, so each name is asked of it once.
    std::optional<InstalledFontFace> face(const QString &postScriptName) const override
    {
        if (postScriptName.isEmpty())
            return std::nullopt;
        // A name looked up before without success is stored as nullopt, and that answer too is
        // returned without a second query.
        if (const auto known = m_faces.find(postScriptName); known != m_faces.end())
            return known->second;
        Pattern pattern(FcPatternCreate());
        const QByteArray name = postScriptName.toUtf8();
        FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(name.constData()));
        QList<InstalledFontFace> found = list(std::move(pattern));
        std::optional<InstalledFontFace> face;
        if (!found.isEmpty())
            face = found.first();
        m_faces.emplace(postScriptName, face);
        return face;
    }

    QString postScriptNameForFamily(const QString &family) const override
    {
        Pattern pattern(FcPatternCreate());
        const QByteArray name = family.toUtf8();
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
        // Fontconfig expects both substitutions before a match: the first applies the
        // configuration's rules, such as aliases, and the second fills in what is still unset. The
        // match is the nearest font, so the name returned can belong to another family than the
        // one asked for.
        FcConfigSubstitute(m_config.get(), pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        const Pattern match(FcFontMatch(m_config.get(), pattern.get(), &result));
        if (!match)
            return {};
        return stringOf(match.get(), FC_POSTSCRIPT_NAME);
    }

private:
    QList<InstalledFontFace> list(Pattern pattern) const
    {
        // The null pointer ends the variadic list. The fonts listed carry only the properties
        // named here, so a new field read below needs its property added here as well.
        const ObjectSet objects(
            FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY, FC_STYLE, FC_FILE, static_cast<char *>(nullptr)));
        const FontSet fonts(FcFontList(m_config.get(), pattern.get(), objects.get()));
        QList<InstalledFontFace> faces;
        if (!fonts)
            return faces;
        faces.reserve(fonts->nfont);
        for (int i = 0; i < fonts->nfont; ++i) {
            const FcPattern *font = fonts->fonts[i];
            InstalledFontFace face{
                .postScriptName = stringOf(font, FC_POSTSCRIPT_NAME),
                .fullName = stringOf(font, FC_FULLNAME),
                .family = stringOf(font, FC_FAMILY),
                .style = stringOf(font, FC_STYLE),
                .filePath = stringOf(font, FC_FILE),
            };
            // Without a PostScript name a face could not be found again through face(), so it is
            // left out and the list can be shorter than nfont.
            if (face.postScriptName.isEmpty())
                continue;
            face.isUserFont = !face.filePath.isEmpty() && isInsideAny(face.filePath, m_userFolders);
            faces.append(std::move(face));
        }
        return faces;
    }

    Config m_config;
    QStringList m_userFolders;
    // Filled by the const face() without a lock, so even const calls must not overlap.
    mutable std::map<QString, std::optional<InstalledFontFace>> m_faces;
};

// Knows no fonts: what a machine whose font configuration cannot load offers.
class EmptyFontCatalog final : public InstalledFontCatalog {
public:
    QList<InstalledFontFace> faces() const override { return {}; }
    std::optional<InstalledFontFace> face(const QString &) const override { return std::nullopt; }
    QString postScriptNameForFamily(const QString &) const override { return {}; }
};

} // namespace

std::unique_ptr<InstalledFontCatalog> InstalledFontCatalog::create()
{
    Config config(FcInitLoadConfigAndFonts());
    if (!config) {
        qCWarning(lcPlatform) << "Installed fonts unavailable: the font configuration could not be loaded";
        return std::make_unique<EmptyFontCatalog>();
    }
    return std::make_unique<FontconfigFontCatalog>(std::move(config), userFontFolders());
}

} // namespace talvenor
