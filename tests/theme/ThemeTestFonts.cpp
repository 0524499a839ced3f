/*
 * Assembles TrueType fonts byte by byte, with integers in big-endian order. Helpers build the
 * table bodies, `sfnt` puts a directory in front of them, and the public functions choose which
 * tables go in. The tables must agree: the glyph count in maxp, the entries in loca and hmtx and
 * the metric count in hhea change together. Finished faces can be joined into a collection, which
 * moves their table offsets.
 */
#include "ThemeTestFonts.h"

#include <algorithm>

namespace talvenor::testing {

namespace {

void appendBigEndian16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

void appendBigEndian32(QByteArray &out, quint32 value)
{
    appendBigEndian16(out, quint16(value >> 16));
    appendBigEndian16(out, quint16(value & 0xFFFF));
}

// An sfnt table directory over the given tables (sorted by tag), each 4-byte aligned.
QByteArray sfnt(const QList<std::pair<QByteArray, QByteArray>> &tables)
{
    QByteArray font;
    appendBigEndian32(font, 0x00010000);
    appendBigEndian16(font, quint16(tables.size()));
    appendBigEndian16(font, 16);
    appendBigEndian16(font, 0);
    appendBigEndian16(font, 0);
    // Table bodies start after 12 bytes of header and 16 per record. Eight tables put the first
    // body at 140; if it is 4 bytes long, the second starts at 144. The offset is taken before the
    // body is appended, and the recorded length leaves out the padding.
    quint32 offset = 12 + 16 * quint32(tables.size());
    QByteArray bodies;
    for (const auto &[tag, body] : tables) {
        font.append(tag);
        appendBigEndian32(font, 0);
        appendBigEndian32(font, offset + quint32(bodies.size()));
        appendBigEndian32(font, quint32(body.size()));
        bodies.append(body);
        while (bodies.size() % 4)
            bodies.append('\0');
    }
    return font + bodies;
}

// The same font with every table offset moved by `shift` bytes, for a place inside a collection.
QByteArray shiftedTableOffsets(QByteArray font, quint32 shift)
{
    const int tableCount = (uchar(font[4]) << 8) | uchar(font[5]);
    for (int i = 0; i < tableCount; ++i) {
        // A record is tag, checksum, offset and length, four bytes each, so the offset of table 0
        // is at byte 20. The uchar casts keep bytes of 0x80 and above from being sign-extended.
        const int at = 12 + 16 * i + 8;
        const quint32 offset = (quint32(uchar(font[at])) << 24) | (quint32(uchar(font[at + 1])) << 16) |
                               (quint32(uchar(font[at + 2])) << 8) | quint32(uchar(font[at + 3]));
        QByteArray moved;
        appendBigEndian32(moved, offset + shift);
        font.replace(at, 4, moved);
    }
    return font;
}

// The header table: 1000 units per em, short glyph offsets.
QByteArray headTable()
{
    QByteArray head;
    appendBigEndian32(head, 0x00010000);
    appendBigEndian32(head, 0x00010000);
    appendBigEndian32(head, 0);
    appendBigEndian32(head, 0x5F0F3CF5);
    appendBigEndian16(head, 0);
    appendBigEndian16(head, 1000);
    head.append(QByteArray(16, '\0'));
    for (const quint16 bound : {0, 0, 500, 800})
        appendBigEndian16(head, bound);
    appendBigEndian16(head, 0);
    appendBigEndian16(head, 8);
    appendBigEndian16(head, 2);
    appendBigEndian16(head, 0);
    appendBigEndian16(head, 0);
    return head;
}

// `metricCount` must equal the number of advance and bearing pairs in hmtx: 1 for the empty face,
// 96 for the box face. The descender of -200 passes through quint16 as two's complement and is
// written as 0xFF38.
QByteArray horizontalHeaderTable(quint16 metricCount)
{
    QByteArray hhea;
    appendBigEndian32(hhea, 0x00010000);
    for (const qint16 value : {800, -200, 0, 500, 0, 0, 500, 1, 0, 0, 0, 0, 0, 0, 0})
        appendBigEndian16(hhea, quint16(value));
    appendBigEndian16(hhea, metricCount);
    return hhea;
}

// Version 1.0 limits: the glyph count, then the largest simple outline's points and contours.
QByteArray maximumProfileTable(quint16 glyphCount, quint16 points, quint16 contours)
{
    QByteArray maxp;
    appendBigEndian32(maxp, 0x00010000);
    appendBigEndian16(maxp, glyphCount);
    appendBigEndian16(maxp, points);
    appendBigEndian16(maxp, contours);
    appendBigEndian16(maxp, 0);
    appendBigEndian16(maxp, 0);
    appendBigEndian16(maxp, contours > 0 ? 2 : 0);
    maxp.append(QByteArray(16, '\0'));
    return maxp;
}

// Windows Unicode records, sorted by name id: family, subfamily, full name, PostScript name.
QByteArray namingTable(const QString &postScriptName, const FontNames &names)
{
    const std::pair<quint16, QString> records[] = {
        {1, names.family}, {2, names.style}, {4, names.fullName}, {6, postScriptName}};
    QByteArray strings;
    QByteArray directory;
    quint16 count = 0;
    for (const auto &[nameID, text] : records) {
        // Empty names get no record, so the start of the strings is worked out only after
        // counting. Lengths and offsets are in bytes, two per UTF-16 unit: a lone PostScript name
        // of `AB` has length 4 and offset 0, and the strings begin at 6 + 12 = 18.
        if (text.isEmpty())
            continue;
        QByteArray utf16;
        for (const QChar unit : text) {
            utf16.append(char(unit.unicode() >> 8));
            utf16.append(char(unit.unicode() & 0xFF));
        }
        for (const quint16 value : {quint16(3), quint16(1), quint16(0x409), nameID, quint16(utf16.size()),
                                    quint16(strings.size())})
            appendBigEndian16(directory, value);
        strings.append(utf16);
        ++count;
    }
    QByteArray name;
    appendBigEndian16(name, 0);
    appendBigEndian16(name, count);
    appendBigEndian16(name, quint16(6 + 12 * count));
    name.append(directory);
    name.append(strings);
    return name;
}

QByteArray postScriptTable()
{
    QByteArray post;
    appendBigEndian32(post, 0x00030000);
    post.append(QByteArray(28, '\0'));
    return post;
}

// The tables of a minimal face with one empty glyph, sorted by tag.
QList<std::pair<QByteArray, QByteArray>> faceTables(const QString &postScriptName, bool isVariable,
                                                    const FontNames &names)
{
    QByteArray hmtx;
    appendBigEndian16(hmtx, 500);
    appendBigEndian16(hmtx, 0);

    // loca has one entry more than there are glyphs, and equal neighbours mean an outline of no
    // length, so two zeros make the single glyph empty.
    QByteArray loca;
    appendBigEndian16(loca, 0);
    appendBigEndian16(loca, 0);

    QList<std::pair<QByteArray, QByteArray>> tables;
    // fvar comes first because the directory is sorted by tag. Its one axis is weight, from 100 to
    // 900 with 400 as default, in 16.16 fixed point: 400 is written as 0x01900000. Name id 6, the
    // PostScript name, serves as the axis label.
    if (isVariable) {
        QByteArray fvar;
        for (const quint16 value : {1, 0, 16, 2, 1, 20, 0, 8})
            appendBigEndian16(fvar, value);
        fvar.append("wght");
        appendBigEndian32(fvar, 100u << 16);
        appendBigEndian32(fvar, 400u << 16);
        appendBigEndian32(fvar, 900u << 16);
        appendBigEndian16(fvar, 0);
        appendBigEndian16(fvar, 6);
        tables.append({"fvar", fvar});
    }
    tables.append({"glyf", QByteArray(4, '\0')});
    tables.append({"head", headTable()});
    tables.append({"hhea", horizontalHeaderTable(1)});
    tables.append({"hmtx", hmtx});
    tables.append({"loca", loca});
    tables.append({"maxp", maximumProfileTable(1, 0, 0)});
    tables.append({"name", namingTable(postScriptName, names)});
    tables.append({"post", postScriptTable()});
    return tables;
}

} // namespace

QByteArray trueTypeFont(const QString &postScriptName, bool isVariable, const FontNames &names)
{
    return sfnt(faceTables(postScriptName, isVariable, names));
}

QByteArray paddedTrueTypeFont(const QString &postScriptName, qsizetype bytes)
{
    QList<std::pair<QByteArray, QByteArray>> tables = faceTables(postScriptName, false, {});
    // The 16 bytes are the directory record that the padding table adds. The rest of the file is a
    // multiple of four, so 100001 requested bytes give 100000. A request below the plain size
    // leaves the noise empty.
    const qsizetype plain = sfnt(tables).size() + 16;
    // Noise that does not compress, as outlines do not; a private tag that readers skip.
    QByteArray noise(std::max<qsizetype>(0, bytes - plain) & ~qsizetype(3), Qt::Uninitialized);
    // The fixed seed makes the same request give the same bytes. The top byte of the state is used
    // because the low bits of such a generator repeat after short cycles.
    quint32 state = 0x9E3779B9u;
    for (char &byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    tables.append({"zpad", noise});
    return sfnt(tables);
}

QByteArray boxGlyphFont(const QString &postScriptName, const FontNames &names)
{
    constexpr quint16 kFirst = 0x20;
    constexpr quint16 kLast = 0x7E;
    constexpr quint16 kBoxes = kLast - kFirst + 1;

    // One contour of four on-curve points, clockwise: (50, 0), (50, 700), (450, 700), (450, 0).
    QByteArray box;
    // Contour count, bounds, last point index and instruction length take 14 bytes, the flags 4
    // and the deltas 16, together 34. Flag 0x01 means on the curve with 16-bit deltas: x runs 50,
    // 50, 450, 450 and y runs 0, 700, 700, 0.
    for (const qint16 value : {1, 50, 0, 450, 700, 3, 0})
        appendBigEndian16(box, quint16(value));
    box.append(QByteArray(4, char(0x01)));
    for (const qint16 delta : {50, 0, 400, 0, 0, 700, 0, -700})
        appendBigEndian16(box, quint16(delta));
    // Glyph 0 (.notdef) is empty; glyphs 1 … 95 are the same box, each its own copy.
    // Short offsets count words: the box is 34 bytes, 17 words.
    QByteArray glyf;
    QByteArray loca;
    appendBigEndian16(loca, 0);
    appendBigEndian16(loca, 0);
    for (quint16 glyph = 1; glyph <= kBoxes; ++glyph) {
        glyf.append(box);
        appendBigEndian16(loca, quint16(glyf.size() / 2));
    }

    QByteArray hmtx;
    appendBigEndian16(hmtx, 500);
    appendBigEndian16(hmtx, 0);
    for (quint16 glyph = 1; glyph <= kBoxes; ++glyph) {
        appendBigEndian16(hmtx, 500);
        appendBigEndian16(hmtx, 50);
    }

    // A format 4 map: one segment mapping U+0020 … U+007E onto glyphs 1 … 95, and the closing one.
    QByteArray map;
    // The delta is added modulo 65536: 1 - 0x20 is -31, so `A` (65) becomes glyph 34. The closing
    // segment sends U+FFFF with a delta of 1 to glyph 0.
    for (const quint16 value : {quint16(4), quint16(32), quint16(0), quint16(4), quint16(4), quint16(1), quint16(0),
                                kLast, quint16(0xFFFF), quint16(0), kFirst, quint16(0xFFFF),
                                quint16(1 - kFirst), quint16(1), quint16(0), quint16(0)})
        appendBigEndian16(map, value);
    QByteArray cmap;
    for (const quint16 value : {0, 1, 3, 1})
        appendBigEndian16(cmap, value);
    appendBigEndian32(cmap, 12);
    cmap.append(map);

    return sfnt({{"cmap", cmap},
                 {"glyf", glyf},
                 {"head", headTable()},
                 {"hhea", horizontalHeaderTable(kBoxes + 1)},
                 {"hmtx", hmtx},
                 {"loca", loca},
                 {"maxp", maximumProfileTable(kBoxes + 1, 4, 1)},
                 {"name", namingTable(postScriptName, names)},
                 {"post", postScriptTable()}});
}

QByteArray fontCollection(const QList<QByteArray> &faces)
{
    QByteArray header("ttcf");
    appendBigEndian32(header, 0x00010000);
    appendBigEndian32(header, quint32(faces.size()));
    quint32 offset = 12 + 4 * quint32(faces.size());
    QByteArray bodies;
    for (const QByteArray &face : faces) {
        appendBigEndian32(header, offset + quint32(bodies.size()));
        // Table offsets in a collection count from the start of the file, so a face is moved by
        // its own position. With two faces the first lies at 12 + 8 = 20, and a table at 140 moves
        // to 160.
        bodies.append(shiftedTableOffsets(face, offset + quint32(bodies.size())));
        while (bodies.size() % 4)
            bodies.append('\0');
    }
    return header + bodies;
}

} // namespace talvenor::testing
