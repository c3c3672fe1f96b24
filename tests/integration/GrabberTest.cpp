/*
 * Table-driven check of ParseWindowInfoReply, which splits a comma-separated reply of quoted
 * fields into a URL and a title. The cases cover bracketed titles, doubled quotes, a reply without
 * a comma, and empty input.
 */
#include "Grabber.h"

#include <gtest/gtest.h>

namespace {

TEST(Grabber, ParsesWindowInfoReplies)
{
    const struct {
        const char16_t *reply, *url, *title;
    } cases[] = {
        {u"\"http://u/\",\"T\",\"\"", u"http://u/", u"T,"},
        {u"\"http://u/\",\"[T]\",\"\"", u"http://u/", u"T"},
        {u"\"http://u/\",\"a ] b [c\"", u"http://u/", u""},
        {u"\"http://u/\",\"x [T] y [z]\"", u"http://u/", u"T"},
        {u"no comma at all", u"", u"no comma at all"},
        {u"\"q\"\"uoted\",\"t\"\"t\"", u"quoted", u"tt"},
        {u",", u"", u""},
        {u"", u"", u""},
    };
    for (const auto &c : cases) {
        // Both outputs start as "old", so each case also proves the parser overwrites them, with
        // empty strings where a field is absent.
        QString url = QStringLiteral("old"), title = QStringLiteral("old");
        ParseWindowInfoReply(QString::fromUtf16(c.reply), url, title);
        EXPECT_EQ(url, QString::fromUtf16(c.url)) << QString::fromUtf16(c.reply).toStdString();
        EXPECT_EQ(title, QString::fromUtf16(c.title)) << QString::fromUtf16(c.reply).toStdString();
    }
}

} // namespace
