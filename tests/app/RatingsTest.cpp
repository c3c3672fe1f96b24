// Rating entries: the value of an entry and the list position of a value.
#include "Preferences.h"
#include "Ratings.h"

#include <gtest/gtest.h>

namespace {

const QList<QByteArray> kDefaultRatings = {"0 - Not Rated", "1 - Investigate", "2 - Interesting",
                                           "3 - Excellent"};

} // namespace

TEST(RatingsTest, ValueIsTheNumberBeforeTheFirstBlank)
{
    const struct
    {
        QByteArray Entry;
        int32_t Value;
    } cases[] = {
        {"12 - Great", 12},
        {"0 - Not Rated", 0},
        {"-3 - Awful", -3},
        {"7 - 1 - 2", 7},   // only the first blank ends the value
        {"Great", 0},       // no blank
        {"x - y", 0},       // not an integer
        {"12x - y", 0},
        {" - nameless", 0}, // nothing before the blank
        {"", 0},
        {"5 ", 5},
        {"99999999999 - y", 0}, // beyond 32 bits
    };
    for (const auto &c : cases)
        EXPECT_EQ(RatingValue(c.Entry), c.Value) << c.Entry.constData();
}

TEST(RatingsTest, IndexIsTheLastPositionNotAboveTheValueAndNeverComparesTheFirst)
{
    const QList<QByteArray> oneAndThree = {"1 - Low", "3 - High"};
    const QList<QByteArray> gaps = {"0 - None", "5 - Five", "10 - Ten"};
    const struct
    {
        const QList<QByteArray> *List;
        int32_t Value;
        int32_t Index;
    } cases[] = {
        {&kDefaultRatings, 2, 2},
        {&kDefaultRatings, 0, 0},
        {&kDefaultRatings, 3, 3},
        {&kDefaultRatings, 7, 3},  // above every entry: the last
        {&kDefaultRatings, -1, 0}, // below every entry: the first
        {&oneAndThree, 2, 0},      // entry 0 is never compared
        {&oneAndThree, 0, 0},
        {&oneAndThree, 3, 1},
        {&gaps, 4, 0},
        {&gaps, 7, 1}, // between two entries: the lower one
        {&gaps, 10, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RatingIndex(c.Value, *c.List), c.Index) << "value " << c.Value;
    EXPECT_EQ(RatingIndex(2, {}), -1);
    EXPECT_EQ(RatingIndex(2, {"9 - Only"}), 0);
}

TEST(RatingsTest, IndexWithoutAListReadsTheRatingsSetting)
{
    const QList<QByteArray> saved = Prefs.Ratings;
    Prefs.Ratings.clear();
    SplitRatings("0 - Not Rated;1 - Investigate;2 - Interesting;3 - Excellent;", Prefs.Ratings);
    EXPECT_EQ(Prefs.Ratings, kDefaultRatings);
    EXPECT_EQ(RatingIndex(2), 2);
    EXPECT_EQ(RatingIndex(7), 3);
    Prefs.Ratings = {"a"}; // the stored text "a;b" gives this single entry
    EXPECT_EQ(RatingIndex(5), 0);
    Prefs.Ratings.clear();
    EXPECT_EQ(RatingIndex(0), -1);
    Prefs.Ratings = saved;
}
