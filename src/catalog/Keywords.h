// Keyword texts as sets: the union of the keyword texts of several entries,
// and the keywords a user added to or removed from a shown text. Tokens are
// cut like the dictionary does (separators ',' ';' CR LF; blanks after a
// separator skipped), except that blanks at the very start of a text stay
// part of the first token. Keywords that differ only in letter case (the
// locale-aware comparison of TextCodec) are one; the form met first stays.
// Each result is sorted the same way and joined with ", ".
#pragma once

#include <QByteArray>

// Every keyword of a or b once.
QByteArray MergeKeywords(const QByteArray &a, const QByteArray &b);
// The keywords of b that a does not hold.
QByteArray AddedKeywords(const QByteArray &a, const QByteArray &b);
// The keywords of a that b does not hold.
QByteArray RemoveKeywords(const QByteArray &a, const QByteArray &b);
