/*
 * Replaces each run of tabs and line breaks with ", " and moves the caret to match.
 */
#include "KeywordText.h"

#include <QRegularExpression>

QString KeywordTextWithoutBreaks(const QString &text, int *caret)
{
    static const QRegularExpression breaks(QStringLiteral("[\\t\\n\\r\\v\\f\\x{2028}\\x{2029}]+"));
    const QString separator = QStringLiteral(", ");
    if (caret)
        *caret = int(QString(text.left(*caret)).replace(breaks, separator).size());
    return QString(text).replace(breaks, separator);
}
