/*
 * Tests reading a release manifest, ordering its versions and checking a downloaded file against
 * it. The helpers build a manifest as a list of key and raw JSON pairs, change one thing in it and
 * write it out as an object or a bare array, which goes to Release::parse. A successful parse
 * yields a pair: the release with its texts as written, and the numeric version used for ordering.
 * The file tests skip parsing: they start from expected_release, set a size and checksum, and call
 * matches_file on files in a temporary folder. The valid entries and the expected release describe
 * the same manifest, so a change to one needs the same change in the other.
 */
#include "updates/release.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using updates::release::DOWNLOAD_BASES;
using updates::release::Release;
using updates::release::Version;

namespace {

// The SHA-256 of the three bytes "abc". It serves both as the manifest's well-formed checksum and
// as the true digest of the file "abc" in the file tests, so another 64-digit value would break
// the latter.
constexpr std::string_view ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// One million 'a': longer than any single read, so the digest is carried across reads.
constexpr std::string_view MILLION_A_SHA256 = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

std::string json_string(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A manifest as key / raw JSON value pairs, so a case can put any token in any place.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Has to spell out the version 1.4.2 and build 0007 of valid_entries, leading zeros included,
// because the parser compares the name with those two texts.
const std::string ASSET = "Tovrane-Capture-1.4.2-build0007.deb";

// The order matters twice: the array form has no keys and is read by position, and several tests
// change entries by index (1 version, 2 build, 3 address, 4 asset name).
Entries valid_entries() {
  return {
      {"channel", json_string("capture-beta")},
      {"version", json_string("1.4.2")},
      {"build", json_string("0007")},
      {"downloadUrl", json_string(std::string(DOWNLOAD_BASES[0]) + ASSET)},
      {"assetName", json_string(ASSET)},
      {"fileSizeBytes", "1048576"},
      {"checksumSha256", json_string(ABC_SHA256)},
  };
}

// The raw text replaces the value unquoted, so a case can turn a string into a number, null or a
// nested list. A key that is not in the list leaves the manifest valid, and a case expecting
// refusal would then fail.
Entries with(const std::string &key, const std::string &raw) {
  Entries entries = valid_entries();
  for (auto &[k, v] : entries)
    if (k == key)
      v = raw;
  return entries;
}

// In the object form this leaves a key missing; in the array form it leaves six elements.
Entries without(const std::string &key) {
  Entries entries = valid_entries();
  std::erase_if(entries, [&](const auto &entry) { return entry.first == key; });
  return entries;
}

// Inserts after the version and replaces nothing, so giving a key that already exists produces a
// repeated key. In the array form the new value makes eight elements and moves the build and all
// after it by one place.
Entries plus(const std::string &key, const std::string &raw) {
  Entries entries = valid_entries();
  entries.insert(entries.begin() + 2, {key, raw});
  return entries;
}

// The text holds only the brace before the first entry, so a size above 1 means that a comma is
// due. Two entries come out as {"channel": "capture-beta", "version": "1.4.2"}.
std::string object(const Entries &entries) {
  std::string text = "{";
  for (const auto &[key, raw] : entries)
    text += (text.size() > 1 ? ", " : "") + json_string(key) + ": " + raw;
  return text + "}";
}

// Drops the keys and keeps the values in list order, so the position alone tells the parser what
// each value is.
std::string array(const Entries &entries) {
  std::string text = "[";
  for (const auto &[key, raw] : entries)
    text += (text.size() > 1 ? ", " : "") + raw;
  return text + "]";
}

// Holds the texts as written, so the build stays "0007" here while the parsed version beside it
// holds the number 7.
Release expected_release() {
  return Release{"capture-beta", "1.4.2",  "0007", std::string(DOWNLOAD_BASES[0]) + ASSET, ASSET, 1048576,
                 std::string(ABC_SHA256)};
}

// The stream is a temporary, closed and flushed at the end of the statement, so the bytes are on
// disk before matches_file opens the path. Binary mode keeps the byte count exact.
void write_file(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(ReleaseVersion, AcceptsOnlyWellFormedVersionAndBuildTexts) {
  struct Case {
    std::string version, build;
    std::optional<Version> expected;
  };
  // Missing parts count as zero, so "2" with build "15" is 2.0.0 build 15. Leading zeros add
  // nothing to the value and do not overflow however many there are. The limits are 4294967295 for
  // a version part and 18446744073709551615 for the build; one more is refused rather than wrapped
  // round.
  const std::vector<Case> cases = {
      {"2", "15", Version{2, 0, 0, 15}},
      {"1.4.2", "0007", Version{1, 4, 2, 7}},
      {"1.02", "3", Version{1, 2, 0, 3}},
      {"4294967295.0.4294967295", "18446744073709551615", Version{4294967295u, 0, 4294967295u, 18446744073709551615u}},
      {"0000000000000000000001", "00000000000000000000000009", Version{1, 0, 0, 9}},
      // Malformed versions.
      {"", "1", std::nullopt},
      {"1..2", "1", std::nullopt},
      {"1.", "1", std::nullopt},
      {".1", "1", std::nullopt},
      {".", "1", std::nullopt},
      {"+1", "1", std::nullopt},
      {"-1", "1", std::nullopt},
      {" 1", "1", std::nullopt},
      {"1 ", "1", std::nullopt},
      {"1.2.3.4", "1", std::nullopt},
      {"1.x", "1", std::nullopt},
      {"4294967296", "1", std::nullopt},
      {"1.4294967296", "1", std::nullopt},
      {"1.2.99999999999999999999", "1", std::nullopt},
      {"\xd9\xa1", "1", std::nullopt}, // ARABIC-INDIC DIGIT ONE is not an ASCII digit
      // Malformed builds.
      {"1", "", std::nullopt},
      {"1", "+5", std::nullopt},
      {"1", "-5", std::nullopt},
      {"1", "1.0", std::nullopt},
      {"1", "18446744073709551616", std::nullopt},
      {"1", "5x", std::nullopt},
  };
  for (const auto &c : cases)
    EXPECT_EQ(updates::release::version(c.version, c.build), c.expected)
        << "version \"" << c.version << "\" build \"" << c.build << "\"";
}

TEST(ReleaseVersion, OrdersNumericallyOnMajorMinorPatchThenBuild) {
  // value() throws on a text that does not parse, so a mistyped version fails the test instead of
  // being compared as an empty optional.
  const auto v = [](std::string_view version, std::string_view build) {
    return updates::release::version(version, build).value();
  };
  EXPECT_LT(v("1.9", "99"), v("1.10", "1")); // numbers, not texts
  EXPECT_LT(v("1.2.3", "9"), v("1.2.4", "0"));
  // The missing patch counts as 0, so both are 1.2.0 and the builds 7 and 8 decide.
  EXPECT_LT(v("1.2", "7"), v("1.2.0", "8"));
  EXPECT_EQ(v("1.2", "7"), v("1.2.0", "007"));
  // The build counts only when all three version parts are equal, so even the largest build cannot
  // lift 9.9.9 above 10.
  EXPECT_LT(v("9.9.9", "18446744073709551615"), v("10", "0"));
}

TEST(ReleaseParse, ReadsBothFormsIntoTheSameRelease) {
  const auto from_object = Release::parse(object(valid_entries()));
  ASSERT_TRUE(from_object);
  EXPECT_EQ(from_object->first, expected_release());
  EXPECT_EQ(from_object->second, (Version{1, 4, 2, 7}));

  // The same values without their keys must give the same release, which holds only while
  // valid_entries lists them in the order the parser expects.
  const auto from_array = Release::parse(array(valid_entries()));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->first, expected_release());
  EXPECT_EQ(from_array->second, (Version{1, 4, 2, 7}));

  // Keys in any order; escapes decoded in keys and values.
  Entries shuffled = valid_entries();
  // Reversing puts the checksum first and the channel last, which is why the next lines change
  // element 0 and the back.
  std::reverse(shuffled.begin(), shuffled.end());
  shuffled[0].first = "checksum\\u0053ha256";
  shuffled.back().second = json_string("capture\\u002dbeta");
  const auto escaped = Release::parse(object(shuffled));
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->first, expected_release());
}

TEST(ReleaseParse, AppliesEveryRuleOfTheManifest) {
  // The cases cut this base by position: dropping its last character removes the slash before the
  // name, and dropping the first five removes "https", so that "http" can be put in front.
  const std::string base0(DOWNLOAD_BASES[0]);
  const std::string base1(DOWNLOAD_BASES[1]);
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  // Each case departs from a valid manifest in one respect, so the result rests on the rule it
  // names. A "channel" nested inside an extra key is not a repeat of the real one. The size
  // 18446744073710600192 is 2^64 + 1048576 and would wrap in 64 bits to the valid 1048576, so it
  // shows that overflow is noticed. The NUL is appended as a one-character std::string because a
  // "\0" literal would append nothing.
  const std::vector<Case> cases = {
      // Document shape.
      {"extra string key", object(plus("notes", json_string("hello"))), true},
      {"extra keys of every kind",
       object(plus("x", R"({"channel": "other", "list": [1, -2, 3.5, null, true, {"build": []}]})")), true},
      {"extra key repeated", object(plus("x", "1")).insert(1, "\"x\": 2, "), true},
      {"extra null", object(plus("notes", "null")), true},
      {"repeated channel, same value", object(plus("channel", json_string("capture-beta"))), false},
      {"repeated size", object(plus("fileSizeBytes", "1048576")), false},
      {"missing checksum", object(without("checksumSha256")), false},
      {"missing channel", object(without("channel")), false},
      {"empty object", "{}", false},
      {"array of seven with trailing space", array(valid_entries()) + " ", true},
      {"array of six", array(without("checksumSha256")), false},
      {"array of eight", array(plus("x", json_string("capture-beta"))), false},
      {"array in another order", [] {
         // Swapping version and build leaves "0007", which could pass as a version, but makes
         // "1.4.2" the build, which may hold digits only.
         Entries e = valid_entries();
         std::swap(e[1], e[2]);
         return array(e);
       }(), false},
      {"array with a nested element", array(with("checksumSha256", "[" + json_string(ABC_SHA256) + "]")), false},
      {"empty array", "[]", false},
      {"a bare string", json_string("capture-beta"), false},
      {"a bare number", "7", false},
      {"nothing", "", false},
      {"whitespace only", " \n", false},
      {"trailing line feed", object(valid_entries()) + "\n", true},
      {"trailing space, tab, carriage return, line feed", object(valid_entries()) + " \t\r\n", true},
      {"leading whitespace", "\r\n\t " + object(valid_entries()), true},
      {"trailing text", object(valid_entries()) + "x", false},
      {"trailing second document", object(valid_entries()) + "{}", false},
      {"trailing comma", object(valid_entries()) + ",", false},
      {"trailing form feed", object(valid_entries()) + "\f", false},
      {"trailing NUL", object(valid_entries()) + std::string(1, '\0'), false},
      {"NUL then text", object(valid_entries()) + std::string(1, '\0') + "garbage", false},
      {"trailing comment", object(valid_entries()) + "//", false},
      {"leading byte-order mark", "\xEF\xBB\xBF" + object(valid_entries()), false},
      {"cut short", object(valid_entries()).substr(0, 40), false},
      // Types.
      {"build as a number", object(with("build", "7")), false},
      {"version as null", object(with("version", "null")), false},
      {"checksum as an array", object(with("checksumSha256", "[]")), false},
      {"channel as an object", object(with("channel", "{}")), false},
      {"lone surrogate in a string", object(with("channel", json_string("\\ud800"))), false},
      {"raw control character in a string", object(with("channel", json_string("capture\x01" "beta"))), false},
      // Version and build.
      {"malformed version", object(with("version", json_string("1..2"))), false},
      {"malformed build", object(with("build", json_string("+7"))), false},
      // Channel.
      {"channel in another case", object(with("channel", json_string("Capture-Beta"))), false},
      {"channel with a trailing blank", object(with("channel", json_string("capture-beta "))), false},
      {"stable channel", object(with("channel", json_string("capture"))), false},
      // Asset name.
      {"asset name of a normalised version",
       object(with("assetName", json_string("Tovrane-Capture-1.4.2-build7.deb"))), false},
      {"asset name in another case", object(with("assetName", json_string("tovrane-capture-1.4.2-build0007.deb"))), false},
      {"asset name of a disk image", object(with("assetName", json_string("Tovrane-Capture-1.4.2-build0007.dmg"))), false},
      {"disk image asset and address", [&] {
         // Name and address are changed together so that they still agree with each other; the
         // refusal then rests on the file type and not on a mismatch between the two.
         Entries entries = with("assetName", json_string("Tovrane-Capture-1.4.2-build0007.dmg"));
         entries[3].second = json_string(base0 + "Tovrane-Capture-1.4.2-build0007.dmg");
         return object(entries);
       }(), false},
      // Address.
      {"second base", object(with("downloadUrl", json_string(base1 + ASSET))), true},
      {"address with a query", object(with("downloadUrl", json_string(base0 + ASSET + "?x=1"))), false},
      {"address on another host", object(with("downloadUrl", json_string("https://example.com/platform/tovrane/downloads/" + ASSET))), false},
      {"address without the slash before the name",
       object(with("downloadUrl", json_string(base0.substr(0, base0.size() - 1) + ASSET))), false},
      {"address over plain http", object(with("downloadUrl", json_string("http" + base0.substr(5) + ASSET))), false},
      {"address of another asset", object(with("downloadUrl", json_string(base0 + "Tovrane-Capture-1.4.3-build0007.deb"))), false},
      {"base alone", object(with("downloadUrl", json_string(base0))), false},
      // Size.
      {"size 0", object(with("fileSizeBytes", "0")), false},
      {"size 1", object(with("fileSizeBytes", "1")), true},
      {"size 512 MiB", object(with("fileSizeBytes", "536870912")), true},
      {"size 512 MiB + 1", object(with("fileSizeBytes", "536870913")), false},
      {"size -1", object(with("fileSizeBytes", "-1")), false},
      {"size -0", object(with("fileSizeBytes", "-0")), false},
      {"size 1.5", object(with("fileSizeBytes", "1.5")), false},
      {"size 1.0", object(with("fileSizeBytes", "1.0")), false},
      {"size 1e3", object(with("fileSizeBytes", "1e3")), false},
      {"size as a string", object(with("fileSizeBytes", json_string("1024"))), false},
      {"size 2^64", object(with("fileSizeBytes", "18446744073709551616")), false},
      {"size 2^64 + 1048576", object(with("fileSizeBytes", "18446744073710600192")), false},
      // Checksum.
      {"checksum of 63 digits", object(with("checksumSha256", json_string(ABC_SHA256.substr(1)))), false},
      {"checksum of 65 digits", object(with("checksumSha256", json_string(std::string(ABC_SHA256) + "0"))), false},
      {"checksum with a g", object(with("checksumSha256", json_string("g" + std::string(ABC_SHA256.substr(1))))), false},
      {"checksum in upper case",
       object(with("checksumSha256", json_string("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"))), true},
      {"checksum with a blank", object(with("checksumSha256", json_string(" " + std::string(ABC_SHA256.substr(1))))), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Release::parse(c.text).has_value(), c.accepted) << c.name << ": " << c.text;
}

TEST(ReleaseParse, TheAssetIsTheDebianPackageOfTheVersionAndBuildAsWritten) {
  EXPECT_EQ(updates::release::asset_name("1.4.2", "0007"), "Tovrane-Capture-1.4.2-build0007.deb");
  EXPECT_EQ(updates::release::asset_name("2", "15"), "Tovrane-Capture-2-build15.deb");
  // The two macros must be string literals, since the expected name is joined from adjacent
  // literals at compile time.
  EXPECT_EQ(updates::release::asset_name(TOVRANE_VERSION, TOVRANE_BUILD_NUMBER),
            "Tovrane-Capture-" TOVRANE_VERSION "-build" TOVRANE_BUILD_NUMBER ".deb");
}

TEST(ReleaseParse, KeepsVersionTextsAsWrittenInTheAssetName) {
  const std::string asset = "Tovrane-Capture-1.02-build3.deb";
  // Four entries change together because the parser ties them to one another: the asset name must
  // follow from the version and build texts, and the address must end in that name.
  Entries entries = valid_entries();
  entries[1].second = json_string("1.02");
  entries[2].second = json_string("3");
  entries[3].second = json_string(std::string(DOWNLOAD_BASES[0]) + asset);
  entries[4].second = json_string(asset);
  const auto parsed = Release::parse(object(entries));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first.version, "1.02");
  EXPECT_EQ(parsed->first.assetName, asset);
  // The text "1.02" is kept for the name while the number compares as 1.2.0, so a name rebuilt
  // from the numbers would not match the asset.
  EXPECT_EQ(parsed->second, (Version{1, 2, 0, 3}));
}

TEST(ReleaseMatchesFile, ComparesSizeThenDigest) {
  testing_support::TempDir dir;
  write_file(dir / "abc", "abc");
  // Begins with the bytes of "abc", so with an expected size of 3 a check that hashed only the
  // first three bytes would wrongly accept it.
  write_file(dir / "abcd", "abcd");
  write_file(dir / "million", std::string(1'000'000, 'a'));
  write_file(dir / "empty", "");

  // The parser accepts a checksum in upper case, so the comparison with the file's digest has to
  // ignore case as well.
  std::string upper(ABC_SHA256);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });

  struct Case {
    std::string name;
    std::string file;
    std::uint64_t size;
    std::string checksum;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"the right file", "abc", 3, std::string(ABC_SHA256), true},
      {"upper-case checksum", "abc", 3, upper, true},
      {"several reads", "million", 1'000'000, std::string(MILLION_A_SHA256), true},
      {"wrong digest", "abc", 3, std::string(MILLION_A_SHA256), false},
      {"one byte too long", "abcd", 3, std::string(ABC_SHA256), false},
      {"one byte too short", "abc", 4, std::string(ABC_SHA256), false},
      {"empty file", "empty", 1, std::string(ABC_SHA256), false},
      {"digest prefix only", "abc", 3, std::string(ABC_SHA256.substr(0, 63)), false},
      {"digest with extra digit", "abc", 3, std::string(ABC_SHA256) + "0", false},
  };
  for (const auto &c : cases) {
    Release release = expected_release();
    release.fileSizeBytes = c.size;
    release.checksumSha256 = c.checksum;
    const auto result = release.matches_file(dir / c.file);
    // The result has two layers: ok() tells whether the file could be examined, and the value
    // tells whether it matches. A wrong size or digest is a false value, not an error.
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    EXPECT_EQ(*result, c.matches) << c.name;
  }
}

TEST(ReleaseMatchesFile, ChecksTheSizeBeforeReadingAnything) {
  // A folder opens like a file but fails on the first read, so a false answer for the wrong size
  // proves that nothing was read.
  testing_support::TempDir dir;
  // The size a folder reports depends on the file system, so it is asked for here instead of being
  // written as a constant.
  struct stat info {};
  ASSERT_EQ(::stat(dir.path().c_str(), &info), 0);

  Release release = expected_release();
  release.fileSizeBytes = static_cast<std::uint64_t>(info.st_size) + 1;
  const auto wrong_size = release.matches_file(dir.path());
  ASSERT_TRUE(wrong_size.ok()) << wrong_size.error();
  EXPECT_FALSE(*wrong_size);

  // With the size now right, the check goes on to read and meets the folder's read error. This
  // shows that the false answer above came from the size alone.
  release.fileSizeBytes = static_cast<std::uint64_t>(info.st_size);
  const auto right_size = release.matches_file(dir.path());
  ASSERT_FALSE(right_size.ok());
  EXPECT_EQ(right_size.error(), "Is a directory");
}

TEST(ReleaseMatchesFile, PassesOpenFailuresThrough) {
  testing_support::TempDir dir;
  // A file that cannot be opened gives an error carrying the system's text, so a caller can tell a
  // missing download from one that does not match.
  const auto missing = expected_release().matches_file(dir / "missing.deb");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}
