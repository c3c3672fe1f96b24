// Character references in the texts of HTML bookmark files.
#include "ImportExport.h"
#include "TextCodec.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct TNamedReference
{
    const char *Name;
    char32_t CodePoint;
};

// The names of HTML for the Latin-1 characters U+00A0..U+00FF, in order.
const char *const kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// The markup characters and the common signs of typeset text.
const TNamedReference kOtherNames[] = {
    {"quot", 0x22},     {"amp", 0x26},      {"apos", 0x27},     {"lt", 0x3C},       {"gt", 0x3E},
    {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},
    {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},
    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},
    {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021},
    {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},  {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122},  {"larr", 0x2190},   {"rarr", 0x2192},
};

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int HexValue(QChar c)
{
    if (IsAsciiDigit(c))
        return c.unicode() - '0';
    const char16_t lower = c.unicode() | 0x20;
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// "#233" or "#xE9": the character, or 0 when the number is not one.
char32_t NumericReference(QStringView digits)
{
    const bool hex = digits.size() > 1 && (digits[1] == QLatin1Char('x') || digits[1] == QLatin1Char('X'));
    const QStringView number = digits.mid(hex ? 2 : 1);
    if (number.isEmpty() || number.size() > 8)
        return 0;
    char32_t value = 0;
    for (const QChar c : number) {
        const int digit = hex ? HexValue(c) : (IsAsciiDigit(c) ? c.unicode() - '0' : -1);
        if (digit < 0)
            return 0;
        value = value * (hex ? 16 : 10) + char32_t(digit);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    // As browsers read them: 128..159 name the Windows-1252 characters.
    if (value >= 0x80 && value < 0xA0)
        return TextCodec::FromCp1252(static_cast<unsigned char>(value));
    return value;
}

char32_t NamedReference(QStringView name)
{
    // The markup names, the most frequent, come first.
    for (const TNamedReference &reference : kOtherNames)
        if (name == QLatin1String(reference.Name))
            return reference.CodePoint;
    for (size_t i = 0; i < std::size(kLatin1Names); ++i)
        if (name == QLatin1String(kLatin1Names[i]))
            return char32_t(0xA0 + i);
    return 0;
}

// Names and numbers are short: the ';' that ends a reference stands at most
// this many characters past its '&'. Looking no further keeps the decoding
// linear, however many '&' a text holds.
constexpr qsizetype kMaxReferenceLength = 12;

// Finds the ';' of the reference whose '&' stands at a position, in the
// characters that follow it, each looked at once however many '&' precede it.
class TReferenceEnds
{
public:
    explicit TReferenceEnds(QStringView text) : Text(text) {}

    // Where the ';' stands, or -1 when there is none close enough.
    qsizetype After(qsizetype ampersand)
    {
        const qsizetype last = qMin(Text.size() - 1, ampersand + kMaxReferenceLength);
        for (qsizetype k = qMax(ampersand + 1, Clean); k <= last; ++k) {
            if (Text[k] == QLatin1Char(';')) {
                Clean = k;
                return k;
            }
        }
        Clean = qMax(Clean, last + 1);
        return -1;
    }

private:
    QStringView Text;
    qsizetype Clean = 0; // no ';' stands before this position, past the last one found
};

} // namespace

QByteArray HtmlUnescaped(const QByteArray &stored)
{
    if (!stored.contains('&'))
        return stored;
    const QString text = TextCodec::FromStored(stored);
    const QChar *in = text.constData();
    const qsizetype size = text.size();
    // A reference is longer than the one or two characters it stands for.
    QString out(size, Qt::Uninitialized);
    QChar *to = out.data();
    TReferenceEnds ends(text);
    bool decoded = false;
    qsizetype i = 0;
    while (i < size) {
        const qsizetype semicolon = in[i] == QLatin1Char('&') ? ends.After(i) : -1;
        if (semicolon > i + 1) {
            const QStringView body(in + i + 1, semicolon - i - 1);
            const char32_t c = body.startsWith(QLatin1Char('#')) ? NumericReference(body) : NamedReference(body);
            if (c != 0) {
                if (QChar::requiresSurrogates(c)) {
                    *to++ = QChar(QChar::highSurrogate(c));
                    *to++ = QChar(QChar::lowSurrogate(c));
                } else {
                    *to++ = QChar(char16_t(c));
                }
                i = semicolon + 1;
                decoded = true;
                continue;
            }
        }
        *to++ = in[i++];
    }
    out.truncate(to - out.constData());
    return decoded ? TextCodec::ToStored(out) : stored;
}
