#include "Ratings.h"

#include "Preferences.h"

namespace {

int32_t ValueBeforeBlank(const QByteArray &entry)
{
    const qsizetype blank = entry.indexOf(' ');
    if (blank < 0)
        return 0;
    bool ok = false;
    const int value = entry.left(blank).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

int32_t RatingValue(const QByteArray &entry)
{
    return ValueBeforeBlank(entry);
}

int32_t RatingValue(const QString &entry)
{
    // Only the digits before the first blank matter, so the encoding of the
    // name does not.
    return ValueBeforeBlank(entry.toUtf8());
}

int32_t RatingIndex(int32_t value, const QList<QByteArray> &ratings)
{
    int32_t i = int32_t(ratings.size()) - 1;
    while (i > 0 && value < RatingValue(ratings.at(i)))
        --i;
    return i;
}

int32_t RatingIndex(int32_t value)
{
    return RatingIndex(value, Prefs.Ratings);
}
