// Keyword fields hold one line: a list of keywords never carries a tab or a
// line break (the keyword file keeps one keyword a line). Whatever a user
// pastes or drops into such a field goes through here.
#pragma once

#include <QString>

// The text with each run of tabs and line breaks turned into the keyword
// separator ", ". *caret (when given), a position in text, is moved to the
// same place in the result.
QString KeywordTextWithoutBreaks(const QString &text, int *caret = nullptr);
