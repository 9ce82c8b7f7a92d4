// Resources embedded in the program, found by name or number.
#include "Platform/Resources.h"
#include "Platform/SysUtils.h"

#include <gtest/gtest.h>

namespace PlatformTests {
namespace {

using namespace Platform;

// The zero byte inside the data shows that reading goes by the registered size, six bytes, not by
// a terminator.
const std::uint8_t LogoBytes[] = {'l', 'o', 'g', 'o', 0, 1};
const std::uint8_t OtherBytes[] = {'x'};
// As the generated registrations do: a static object per resource, upper-case name.
const TResourceRegistration LogoRegistration(HInstance(), "TEST_LOGO", 4101, LogoBytes, sizeof LogoBytes);
// A mixed-case name with number 0; it is later found as TEST_OTHER, while number 0 is expected to
// find nothing.
const TResourceRegistration OtherRegistration(HInstance(), "Test_Other", 0, OtherBytes, sizeof OtherBytes);

// Sizes the buffer from Size() and reads that many bytes from the stream's current position.
std::vector<std::uint8_t> ReadAll(TStream& stream)
{
    std::vector<std::uint8_t> bytes(std::size_t(stream.Size()));
    stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

TEST(Resources, FoundByNameWithoutCaseAndByNumber)
{
    const std::vector<std::uint8_t> expected(LogoBytes, LogoBytes + sizeof LogoBytes);
    struct TCase {
        const char* Name;
        std::function<std::unique_ptr<TResourceStream>()> Open;
    };
    // Upper case, lower case, a number and '#' followed by the number must all reach the same six
    // bytes.
    const TCase cases[] = {
        {"name", [] { return std::make_unique<TResourceStream>(HInstance(), "TEST_LOGO", RT_RCDATA); }},
        {"lower case", [] { return std::make_unique<TResourceStream>(HInstance(), "test_logo", RT_RCDATA); }},
        {"number", [] { return std::make_unique<TResourceStream>(HInstance(), 4101, RT_RCDATA); }},
        {"number as name", [] { return std::make_unique<TResourceStream>(HInstance(), "#4101", RT_RCDATA); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto stream = c.Open();
        EXPECT_EQ(ReadAll(*stream), expected);
        // Resource streams are read-only: a write takes no bytes.
        EXPECT_EQ(stream->Write("z", 1), 0u);
    }
    TResourceStream other(HInstance(), "TEST_OTHER", RT_RCDATA);
    EXPECT_EQ(other.Size(), 1);
}

TEST(Resources, MissingResourcesRaise)
{
    EXPECT_THROW(TResourceStream(HInstance(), "NO_SUCH_THING", RT_RCDATA), EResNotFound);
    EXPECT_THROW(TResourceStream(HInstance(), 4102, RT_RCDATA), EResNotFound);
    // Number 0 finds nothing, although Test_Other was registered with 0.
    EXPECT_THROW(TResourceStream(HInstance(), 0, RT_RCDATA), EResNotFound);
    EXPECT_THROW(TResourceStream(HInstance(), "TEST_LOGO", 3), EResNotFound);
    int other = 0;
    // The address of a local int serves as an instance under which nothing is registered.
    EXPECT_THROW(TResourceStream(reinterpret_cast<HINSTANCE>(&other), "TEST_LOGO", RT_RCDATA), EResNotFound);
    try {
        TResourceStream stream(HInstance(), "NO_SUCH_THING", RT_RCDATA);
    } catch (const EResNotFound& error) {
        // The error message must carry the name that was looked up.
        EXPECT_NE(error.Message().find("NO_SUCH_THING"), std::string::npos);
    }
}

} // namespace
} // namespace PlatformTests
