// State held in a NeverDestroyed is built in place, used as the object itself and never destroyed,
// so a static one registers nothing to run when the process ends.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>

#include "pano/never_destroyed.h"

namespace {

int gDestroyed = 0;

struct Counted {
    explicit Counted(std::string text) : text(std::move(text)) {}
    ~Counted() { ++gDestroyed; }
    std::string text;
};

static_assert(std::is_trivially_destructible_v<pano::NeverDestroyed<Counted>>);
static_assert(std::is_trivially_destructible_v<pano::NeverDestroyed<std::map<int, std::string>>>);

TEST(NeverDestroyedTest, BuildsInPlaceAndNeverDestroys) {
    {
        // A short text, held in place: nothing on the heap goes unreleased when the holder goes.
        pano::NeverDestroyed<Counted> held(std::string(8, 'x'));
        EXPECT_EQ(held->text.size(), 8u);
        (*held).text += "y";
        EXPECT_EQ(held.get().text.back(), 'y');
    }
    EXPECT_EQ(gDestroyed, 0);
}

TEST(NeverDestroyedTest, ATableStaysUsable) {
    static const pano::NeverDestroyed<std::map<int, std::string>> table(std::map<int, std::string>{{1, "one"}});
    EXPECT_EQ(table->at(1), "one");
}

}  // namespace
