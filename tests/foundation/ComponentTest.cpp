/*
 * Counts destructor calls to check that an owner deletes the components it still holds, and that
 * the version stays fixed.
 */
#include <gtest/gtest.h>

#include <sekvora/sekvora.h>

using namespace sekvora;

namespace {

// Counts destructions so that ownership can be observed.
class Probe : public TVQKCryptBase {
public:
    Probe(TComponent* owner, int& deaths) : TVQKCryptBase(owner), FDeaths(deaths) {}
    ~Probe() override { ++FDeaths; }

private:
    // A reference, because the count is read after the probe is gone.
    int& FDeaths;
};

}  // namespace

TEST(Component, OwnerDeletesWhatItStillOwns) {
    int deaths = 0;
    auto* owner = new TVQKCryptBase();
    new Probe(owner, deaths);
    auto* freedEarly = new Probe(owner, deaths);
    EXPECT_EQ(owner->ComponentCount(), 2);
    delete freedEarly;  // leaves its owner's list
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;
    EXPECT_EQ(deaths, 2);
}

TEST(Component, NestedOwnersDeleteTheWholeTree) {
    int deaths = 0;
    {
        // The closing brace destroys root, which deletes middle, which deletes its two probes:
        // three in all.
        TVQKCryptBase root;
        auto* middle = new Probe(&root, deaths);
        new Probe(middle, deaths);
        new Probe(middle, deaths);
    }
    EXPECT_EQ(deaths, 3);
}

TEST(Component, VersionIsFixedWhateverIsWritten) {
    TVQKCryptBase base;
    EXPECT_EQ(base.Version(), u"5.0.9.3");
    base.SetVersion(u"1.0");
    EXPECT_EQ(base.Version(), u"5.0.9.3");
    EXPECT_EQ(base.GetVersion(), u"5.0.9.3");
    // One byte for each part: 05, 00, 09, 03.
    EXPECT_EQ(base.VersionNumber(), 0x05000903u);
}
