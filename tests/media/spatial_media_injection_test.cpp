// Injection into MP4 files made by the ffmpeg command line (moov last and
// +faststart), judged by ffprobe's side data, exiftool's XMP-GSpherical tags,
// framemd5 of the packets and a clean decode; reading back our own output and
// what ffmpeg -strict unofficial writes; and the failures that must leave the
// input intact and report themselves.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "media/Mpeg4Container.h"
#include "media/SpatialMedia.h"
#include "media/SpatialMediaUtils.h"
#include "media/st3dBox.h"
#include "media/sv3dBox.h"
#include "tests/support/GlogCapture.h"
#include "tests/support/ProcessOutput.h"

namespace fs = std::filesystem;

namespace {

// Builds short ffmpeg clips once per build tree, runs the injector on them and judges the output
// with outside tools (ffprobe, exiftool, ffmpeg's framemd5 and a null decode) and with the
// library's own box reader. clips() makes every clip lazily and SetUpTestSuite calls it first, so
// all tests share the same files; the empty-mdat clip is derived from the faststart one, which
// must therefore exist first. readBack loads a file with Mpeg4Container, parses its spatial
// metadata and walks the box tree into a Found record. Each test writes only into a folder of its
// own under kDir, named after the test, through output().
const fs::path kDir = fs::path(ORVICA_BINARY_DIR) / "tests/media/spatial_media_files";

using test_support::argumentsFrom;
using test_support::runProcess;
using test_support::StandardError;

// A missing or unreadable file gives an empty string rather than an error.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Packet checksums of every stream, without the side-data fields that the
// metadata itself adds to the first video packet.
std::string packetChecksums(const fs::path& file)
{
    // Stream copy means packets are listed as stored, one line each with its checksum, so any
    // media byte the injector moved or changed shows up here.
    const std::string text =
        runProcess(argumentsFrom("ffmpeg -v error -i {} -map 0 -c copy -f framemd5 -", {file.string()})).standardOutput;
    // The pattern cuts from ", S=" to the end of each line but keeps the newline, so the remaining
    // lines still line up for an exact string comparison.
    return std::regex_replace(text, std::regex(", S=[^\n]*"), "");
}

std::string videoSideData(const fs::path& file)
{
    // Only video streams are listed; the tests search this key=value text for substrings such as
    // "side_data_type=Stereo 3D\ntype=side by side".
    return runProcess(argumentsFrom("ffprobe -v error -select_streams v -show_streams {}", {file.string()}))
        .standardOutput;
}

// What ffmpeg says when it decodes the whole file; empty for a clean file.
std::string decodeErrors(const fs::path& file)
{
    // With -v error ffmpeg prints only errors, and -f null decodes every frame without writing
    // anything, so any text at all means the decode hit a problem.
    return runProcess(argumentsFrom("ffmpeg -v error -i {} -f null -", {file.string()}), StandardError::kMerge)
        .standardOutput;
}

std::string gsphericalTags(const fs::path& file)
{
    // -a keeps duplicate tags, -G1 prefixes each line with its group in brackets and -s prints tag
    // names; the expected lines in the tests copy this exact padded column layout.
    return runProcess(argumentsFrom("exiftool -a -G1 -s -XMP-GSpherical:all {}", {file.string()})).standardOutput;
}

// Makes `name` with ffmpeg once per build tree; concurrent test processes
// each write their own temporary file and rename it into place.
fs::path makeClip(const std::string& name, const std::string& arguments)
{
    const fs::path path = kDir / name;
    // An existing clip is reused as is, so changing the arguments below only takes effect after
    // the old clip is deleted from the build tree.
    if (fs::exists(path))
        return path;
    fs::create_directories(kDir);
    // The process id keeps concurrent runs from writing the same temporary; renaming within one
    // folder replaces the target in one step, so no reader sees a half-written clip.
    const fs::path temporary = kDir / (name + "." + std::to_string(getpid()) + ".mp4");
    // testsrc gives 128x64 pictures at 10 frames a second and -t 1 keeps one second, i.e. ten
    // frames; the 128x64 size matches the FullPano and CroppedArea values of the first test.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=128x64:rate=10 " + arguments +
                                " -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p {}";
    EXPECT_EQ(runProcess(argumentsFrom(command, {temporary.string()})).exitStatus, 0) << command;
    fs::rename(temporary, path);
    return path;
}

// Reads four bytes at `at` as a big-endian unsigned number, the byte order of MP4 box sizes and
// table entries; bytes.at throws std::out_of_range when fewer than four bytes remain. Example: 00
// 00 00 08 gives 8.
uint32_t bigEndian32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes.at(i));
    return value;
}

// `faststart` laid out as ftyp, an empty mdat, moov, mdat: an 8-byte mdat is
// put in front of the movie box and every chunk offset moved by its 8 bytes.
// Media behind a movie box that grows must then move by the growth, although
// the first mdat stays where it is.
fs::path withEmptyMdatFirst(const fs::path& faststart, const std::string& name)
{
    const fs::path path = kDir / name;
    if (fs::exists(path))
        return path;
    std::string bytes = fileBytes(faststart);
    size_t moov = 0;
    // Steps over top-level boxes by their 32-bit size field until one's type is "moov", so every
    // box before it must use the plain 32-bit size form.
    while (moov + 8 <= bytes.size() && bytes.compare(moov + 4, 4, "moov") != 0)
        moov += bigEndian32(bytes, moov);
    EXPECT_LT(moov + 8, bytes.size()) << "no moov in " << faststart;
    // moovEnd bounds the table search to the movie box, so "stco" text elsewhere in the file is
    // never patched.
    const size_t moovEnd = moov + bigEndian32(bytes, moov);
    int tables = 0;
    // Each hit is taken as the type field of a chunk offset box: 4 bytes of version and flags
    // follow, so the entry count sits at +8 and the entries start at +12.
    for (size_t at = bytes.find("stco", moov); at < moovEnd; at = bytes.find("stco", at + 4), ++tables) {
        const uint32_t count = bigEndian32(bytes, at + 8);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = at + 12 + 4 * i;
            // Each offset grows by 8, the size of the mdat header inserted before moov; an offset
            // of 48 becomes 56, and the loop below stores it back big-endian, high byte first.
            const uint32_t offset = bigEndian32(bytes, entry) + 8;
            for (int k = 0; k < 4; ++k)
                bytes[entry + k] = static_cast<char>(offset >> (24 - 8 * k));
        }
    }
    // Two tables are expected because each clip has one video and one audio track.
    EXPECT_EQ(tables, 2) << "one table per track expected";
    // Inserting at moov's start shifts moov and everything after it by exactly 8 bytes; in a
    // faststart file all samples lie after moov, so the patched offsets still point at the same
    // samples.
    bytes.insert(moov, std::string("\0\0\0\x08mdat", 8));
    const fs::path temporary = kDir / (name + "." + std::to_string(getpid()) + ".mp4");
    // The temporary stream is closed at the end of this statement, before the rename.
    std::ofstream(temporary, std::ios::binary) << bytes;
    fs::rename(temporary, path);
    return path;
}

// Shared input clips: moovLast and quadAudio keep ffmpeg's default layout with moov after the
// media, faststart puts moov first, and quadAudio carries four-channel AAC.
struct Clips {
    fs::path moovLast;
    fs::path faststart;
    fs::path quadAudio;
    fs::path emptyMdatFirst;
};

const Clips& clips()
{
    // A function-local static is initialised once, on the first call, and later calls return the
    // same paths; faststart is made before emptyMdatFirst because the latter reads it.
    static const Clips made = [] {
        Clips c;
        c.moovLast = makeClip("moov_last.mp4", "-f lavfi -i sine=sample_rate=48000 -c:a aac -shortest");
        c.faststart =
            makeClip("faststart.mp4", "-f lavfi -i sine=sample_rate=48000 -c:a aac -shortest -movflags +faststart");
        c.quadAudio = makeClip("quad_audio.mp4", "-f lavfi -i sine=sample_rate=48000 -c:a aac -ac 4 -shortest");
        c.emptyMdatFirst = withEmptyMdatFirst(c.faststart, "empty_mdat_first.mp4");
        return c;
    }();
    return made;
}

// What our own reader finds in a file.
struct Found {
    bool loaded = false;
    // Keyed by track name such as "Track 0", then by tag name, as the first test reads it.
    std::map<std::string, std::map<std::string, std::string>> video;
    int stereoMode = -1;  // -1: no st3d box
    // Empty when no sv3d box was found.
    std::string projection;
    float yaw = 0, pitch = 0, roll = 0, boundLeft = 0, boundRight = 0;
    // Counted in the raw bytes, not in the box tree.
    int sphericalUuidBoxes = 0;
    int audioChannels = -1;  // of the SA3D box; -1: none
};

// Recurses depth first through every Container's children; a later st3d or sv3d overwrites what an
// earlier one set, so with several such boxes the last one found wins.
void walk(tarsin::Box& box, Found& found)
{
    if (auto* st3d = dynamic_cast<tarsin::st3dBox*>(&box))
        found.stereoMode = st3d->stereoMode;
    if (auto* sv3d = dynamic_cast<tarsin::sv3dBox*>(&box)) {
        found.projection = sv3d->projection;
        found.yaw = sv3d->yaw;
        found.pitch = sv3d->pitch;
        found.roll = sv3d->roll;
        found.boundLeft = sv3d->boundLeft;
        found.boundRight = sv3d->boundRight;
    }
    if (auto* container = dynamic_cast<tarsin::Container*>(&box))
        for (auto& child : container->children)
            walk(*child, found);
}

Found readBack(const fs::path& file)
{
    Found found;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    auto root = tarsin::Mpeg4Container::load(in);
    // A file that does not load leaves loaded false and every other field at its default, e.g.
    // stereoMode and audioChannels at -1.
    if (!root)
        return found;
    found.loaded = true;
    tarsin::Utils utils;
    auto parsed = utils.parseSpatialMedia(*root, in);
    found.video = parsed->video;
    if (parsed->audio)
        found.audioChannels = static_cast<int>(parsed->audio->numChannels);
    walk(*root, found);
    const std::string bytes = fileBytes(file);
    const std::string uuid("\xff\xcc\x82\x63\xf8\x55\x4a\x93\x88\x14\x58\x7a\x02\x52\x1f\xdd", 16);
    // The search restarts one byte past each hit, so every occurrence of the 16-byte identifier
    // counts, wherever in the file it sits.
    for (size_t at = bytes.find(uuid); at != std::string::npos; at = bytes.find(uuid, at + 1))
        ++found.sphericalUuidBoxes;
    return found;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class SpatialMediaInjection : public ::testing::Test {
protected:
    // Makes the shared clips before the first test of the suite runs.
    static void SetUpTestSuite() { clips(); }

    // output("") gives the folder with a trailing separator, whose parent_path() is the folder
    // itself, as the failure test uses it; cases inside one test share the folder, so their names
    // must differ.
    fs::path output(const std::string& name) const
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path dir = kDir / info->name();
        fs::create_directories(dir);
        return dir / name;
    }
};

}  // namespace

TEST_F(SpatialMediaInjection, PlayersSeeWhatTheOptionsAskFor)
{
    using Options = std::map<std::string, std::string>;
    // The first three cases use the V1 option names (capitalised) and expect no st3d box; the last
    // two use the V2 names and write boxes directly, with stereo_mode 2 read by ffprobe as side by
    // side and 1 as top and bottom.
    struct Case {
        const char* what;
        Options options;
        std::vector<std::string> sideData;  // ffprobe lines that must appear
        std::vector<std::string> tags;      // exiftool lines; empty: no GSpherical tags
        int stereoMode;                     // st3d our reader (and ffmpeg's remux) finds
        std::string projection;             // sv3d projection, "" when none is written
    };
    const Case cases[] = {
        {"mono 360",
         {{"ProjectionType", "equirectangular"}, {"StereoMode", "mono"}},
         {"side_data_type=Spherical Mapping\nprojection=equirectangular", "type=2D"},
         {"[XMP-GSpherical] ProjectionType                 : equirectangular",
          "[XMP-GSpherical] StereoMode                     : mono",
          "[XMP-GSpherical] Spherical                      : true"},
         -1,
         ""},
        {"180 side by side",
         {{"ProjectionType", "equirectangular"},
          {"StereoMode", "left-right"},
          {"FullPanoWidthPixels", "128"},
          {"FullPanoHeightPixels", "64"},
          {"CroppedAreaImageWidthPixels", "64"},
          {"CroppedAreaImageHeightPixels", "64"},
          {"CroppedAreaLeftPixels", "32"},
          {"CroppedAreaTopPixels", "0"}},
         {"side_data_type=Stereo 3D\ntype=side by side", "side_data_type=Spherical Mapping"},
         {"[XMP-GSpherical] StereoMode                     : left-right",
          "[XMP-GSpherical] CroppedAreaLeftPixels          : 32",
          "[XMP-GSpherical] FullPanoWidthPixels            : 128"},
         -1,
         ""},
        {"top-bottom",
         {{"ProjectionType", "equirectangular"}, {"StereoMode", "top-bottom"}},
         {"side_data_type=Stereo 3D\ntype=top and bottom", "projection=equirectangular"},
         {"[XMP-GSpherical] StereoMode                     : top-bottom"},
         -1,
         ""},
        {"st3d only", {{"stereo_mode", "2"}}, {"side_data_type=Stereo 3D\ntype=side by side"}, {}, 2, ""},
        {"sv3d with bounds",
         {{"stereo_mode", "1"},
          {"projection", "equi"},
          {"projection_bounds_left", "0.25"},
          {"projection_bounds_right", "0.25"}},
         {"type=top and bottom", "projection=tiled equirectangular"},
         {},
         1,
         "equirectangular"},
    };
    // Every case runs on all three layouts: moov after the media, moov first, and moov behind an
    // empty mdat.
    for (const fs::path& input : {clips().moovLast, clips().faststart, clips().emptyMdatFirst}) {
        const std::string before = fileBytes(input);
        // The input's packet checksums and a clean decode are the baseline every output is
        // compared with.
        const std::string packets = packetChecksums(input);
        ASSERT_FALSE(packets.empty());
        ASSERT_EQ(decodeErrors(input), "");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " into " + input.filename().string());
            // &c - cases is the case's index, so outputs are named e.g. moov_last_3.mp4.
            const fs::path out = output(input.stem().string() + "_" + std::to_string(&c - cases) + ".mp4");
            ASSERT_TRUE(tarsin::injectSpatialMediaMetadata(input.string(), out.string(), c.options));

            const std::string probe = videoSideData(out);
            for (const std::string& line : c.sideData)
                EXPECT_TRUE(contains(probe, line)) << line << "\n" << probe;
            const std::string tags = gsphericalTags(out);
            for (const std::string& line : c.tags)
                EXPECT_TRUE(contains(tags, line)) << line << "\n" << tags;
            // With no expected tags, exiftool must print nothing at all, i.e. no XMP was written.
            if (c.tags.empty()) {
                EXPECT_EQ(tags, "");
            }
            // Equal checksums show the samples are still found at their new offsets after moov
            // changed size.
            EXPECT_EQ(packetChecksums(out), packets);
            EXPECT_EQ(decodeErrors(out).substr(0, 300), "");  // the first lines tell enough
            // The input must be byte for byte unchanged after each injection.
            EXPECT_EQ(fileBytes(input), before);

            const Found ours = readBack(out);
            ASSERT_TRUE(ours.loaded);
            EXPECT_EQ(ours.stereoMode, c.stereoMode);
            EXPECT_EQ(ours.projection, c.projection);
            if (!c.projection.empty()) {
                EXPECT_FLOAT_EQ(ours.boundLeft, 0.25f);
                EXPECT_FLOAT_EQ(ours.boundRight, 0.25f);
            }
            // V1 cases must be parsed back under "Track 0" with the option values that were
            // written.
            if (!c.tags.empty()) {
                ASSERT_EQ(ours.video.count("Track 0"), 1u);
                EXPECT_EQ(ours.video.at("Track 0").at("StereoMode"), c.options.at("StereoMode"));
                EXPECT_EQ(ours.video.at("Track 0").at("ProjectionType"), "equirectangular");
            }

            // ffmpeg writes the same side data as its own st3d/sv3d boxes.
            const fs::path remux = output("remux.mp4");
            // ffmpeg's MP4 muxer writes st3d and sv3d boxes from side data only under -strict
            // unofficial.
            ASSERT_EQ(runProcess(argumentsFrom("ffmpeg -v error -y -i {} -c copy -strict unofficial {}",
                                               {out.string(), remux.string()}))
                          .exitStatus,
                      0);
            const Found theirs = readBack(remux);
            ASSERT_TRUE(theirs.loaded);
            // Expectations for ffmpeg's copy come from what ffprobe saw in our output, not from
            // the case table, so V1-only cases are checked as well: side by side maps to 2, top
            // and bottom to 1, and no stereo side data leaves the mode unchecked.
            const bool stereo = contains(probe, "type=side by side") || contains(probe, "type=top and bottom");
            if (stereo) {
                EXPECT_EQ(theirs.stereoMode, contains(probe, "type=side by side") ? 2 : 1);
            }
            const bool spherical = contains(probe, "side_data_type=Spherical Mapping");
            EXPECT_EQ(theirs.projection, spherical ? "equirectangular" : "");
            if (!c.projection.empty()) {
                EXPECT_FLOAT_EQ(theirs.boundLeft, ours.boundLeft);
                EXPECT_FLOAT_EQ(theirs.boundRight, ours.boundRight);
            }
        }
    }
}

TEST_F(SpatialMediaInjection, PoseKeepsItsSignAndInjectingTwiceKeepsOneDocument)
{
    tarsin::Utils utils;
    tarsin::SpatialMediaMetadata record;
    // One record is injected twice; the second pass runs on the first pass's output with its
    // projection cleared.
    record.sphericalXml = utils.generateSphericalXml({{"ProjectionType", "equirectangular"}});
    record.projection = "equi";
    record.yaw = -90;
    record.pitch = -30;
    record.roll = -10;
    const fs::path once = output("once.mp4");
    const fs::path twice = output("twice.mp4");
    ASSERT_TRUE(utils.injectMetadata(clips().faststart.string(), once.string(), record));
    record.projection.clear();
    ASSERT_TRUE(utils.injectMetadata(once.string(), twice.string(), record));

    const std::string probe = videoSideData(twice);
    // Negative yaw, pitch and roll would show up here if a sign were lost in storing the pose.
    EXPECT_TRUE(contains(probe, "yaw=-90\npitch=-30\nroll=-10")) << probe;
    const Found found = readBack(twice);
    EXPECT_FLOAT_EQ(found.yaw, -90.0f);
    EXPECT_FLOAT_EQ(found.pitch, -30.0f);
    EXPECT_FLOAT_EQ(found.roll, -10.0f);
    // Exactly one copy of the spherical identifier means the second pass replaced the XML document
    // instead of adding another.
    EXPECT_EQ(found.sphericalUuidBoxes, 1);
    EXPECT_EQ(packetChecksums(twice), packetChecksums(clips().faststart));
}

// A ProRes export is a MOV (MP4 cannot hold ProRes): its video sample entry
// ("apcn" and its siblings) takes the same stereo and projection boxes as an
// H.264 one, and players read them from it.
TEST_F(SpatialMediaInjection, ProResMovieCarriesTheBoxesOfAnMp4)
{
    const fs::path movie = output("prores.mov");
    // ffmpeg's ProRes encoder at 10-bit 4:2:2 into a .mov gives the ProRes sample entry the next
    // line looks for.
    ASSERT_EQ(runProcess(argumentsFrom("ffmpeg -v error -y -f lavfi -i testsrc=size=128x64:rate=10 -t 1 "
                                       "-c:v prores -pix_fmt yuv422p10le {}",
                                       {movie.string()}))
                  .exitStatus,
              0);
    ASSERT_TRUE(contains(fileBytes(movie), "apcn"));
    const std::string packets = packetChecksums(movie);
    const fs::path out = output("prores_injected.mov");
    ASSERT_TRUE(tarsin::injectSpatialMediaMetadata(movie.string(), out.string(),
                                                   {{"stereo_mode", "2"}, {"projection", "equi"}}));
    const std::string probe = videoSideData(out);
    EXPECT_TRUE(contains(probe, "codec_name=prores")) << probe;
    EXPECT_TRUE(contains(probe, "side_data_type=Stereo 3D\ntype=side by side")) << probe;
    EXPECT_TRUE(contains(probe, "side_data_type=Spherical Mapping\nprojection=equirectangular")) << probe;
    const Found ours = readBack(out);
    EXPECT_EQ(ours.stereoMode, 2);
    EXPECT_EQ(ours.projection, "equirectangular");
    EXPECT_EQ(packetChecksums(out), packets);
    EXPECT_EQ(decodeErrors(out), "");
}

TEST_F(SpatialMediaInjection, SpatialAudioNeedsFourChannels)
{
    tarsin::SpatialMediaMetadata record;
    record.useDefaultAudio();
    tarsin::Utils utils;
    const fs::path quad = output("quad.mp4");
    ASSERT_TRUE(utils.injectMetadata(clips().quadAudio.string(), quad.string(), record));
    // Four is the channel count the SA3D box reports for the four-channel clip.
    EXPECT_EQ(readBack(quad).audioChannels, 4);
    EXPECT_EQ(decodeErrors(quad), "");

    // A stereo track cannot carry first-order ambisonics: the copy is made
    // without the box and the result says so.
    const fs::path stereo = output("stereo.mp4");
    // The two-channel AAC in moovLast cannot take the box, so the call reports failure.
    EXPECT_FALSE(utils.injectMetadata(clips().moovLast.string(), stereo.string(), record));
    EXPECT_EQ(readBack(stereo).audioChannels, -1);
}

TEST_F(SpatialMediaInjection, FailuresLeaveTheInputIntactAndReportThemselves)
{
    const fs::path source = clips().faststart;
    const tarsin::SpatialMediaOptions options = {{"ProjectionType", "equirectangular"}};
    // Each case works on its own copy of the clip, which must come out unchanged.
    const fs::path input = output("input.mp4");
    // overwrite_existing lets the test rerun over files left by an earlier run.
    fs::copy_file(source, input, fs::copy_options::overwrite_existing);
    const std::string before = fileBytes(input);

    const fs::path hardLink = output("hard_link.mp4");
    const fs::path symLink = output("sym_link.mp4");
    // Links left by an earlier run are removed first, because creating a link over an existing
    // path throws.
    fs::remove(hardLink);
    fs::remove(symLink);
    fs::create_hard_link(input, hardLink);
    fs::create_symlink(input, symLink);
    const fs::path truncated = output("truncated.mp4");
    {
        std::ofstream cut(truncated, std::ios::binary);
        // Only the first tenth of the clip is kept, so its boxes are cut off.
        cut << before.substr(0, before.size() / 10);
    }
    const fs::path unknownType = output("clip.mkv");
    fs::copy_file(source, unknownType, fs::copy_options::overwrite_existing);
    const fs::path upperCaseMov = output("clip.MOV");  // only ".mp4", ".mov" and ".MP4" are read
    fs::copy_file(source, upperCaseMov, fs::copy_options::overwrite_existing);

    struct Case {
        const char* what;
        fs::path in;
        fs::path out;
        bool outputLeft;  // whether a file may exist at `out` afterwards
    };
    // Same-file cases must be refused before the output is opened for writing, since that would
    // truncate the input; outputLeft is true there because the output path is the input itself,
    // and /dev/full fails every write with "no space left".
    const Case cases[] = {
        {"same path", input, input, true},
        {"same file through a hard link", input, hardLink, true},
        {"same file through a symbolic link", input, symLink, true},
        {"same file spelt differently", input, input.parent_path() / "." / input.filename(), true},
        {"full disk", input, "/dev/full", true},
        {"folder that does not exist", input, output("missing") / "out.mp4", false},
        {"input that does not exist", output("nothing.mp4"), output("out_nothing.mp4"), false},
        {"damaged input", truncated, output("out_truncated.mp4"), false},
        {"not an MP4 name", unknownType, output("out_mkv.mp4"), false},
        {"upper-case .MOV", upperCaseMov, output("out_mov.mp4"), false},
        {"no output path", input, "", false},
    };
    // Every case must return false and leave the shared input copy unchanged; where outputLeft is
    // false, no file may remain at the output path.
    for (const Case& c : cases) {
        EXPECT_FALSE(tarsin::injectSpatialMediaMetadata(c.in.string(), c.out.string(), options)) << c.what;
        EXPECT_EQ(fileBytes(input), before) << c.what;
        if (!c.outputLeft) {
            EXPECT_FALSE(fs::exists(c.out)) << c.what;
        }
    }

    // Failures after the copy was begun keep the file that was at the output
    // path before, and leave nothing else beside it: a chunk table that
    // claims more entries than its box holds (found only while saving), and
    // a write that fails half way (file size limit below the copy's size).
    std::string damagedTable = before;
    const size_t stco = damagedTable.find("stco");
    ASSERT_NE(stco, std::string::npos);
    // Replaces the entry count, 8 bytes after the type (4 of version and flags come first), with
    // 0x7fffffff, far more entries than the box holds.
    damagedTable.replace(stco + 8, 4, "\x7f\xff\xff\xff");
    const fs::path damaged = output("damaged_table.mp4");
    std::ofstream(damaged, std::ios::binary) << damagedTable;
    const fs::path earlier = output("earlier.mp4");
    const std::string earlierBytes = "a file that was here before";
    std::ofstream(earlier, std::ios::binary) << earlierBytes;
    // The output path already holds a file, which must keep its bytes after the failure.
    EXPECT_FALSE(tarsin::injectSpatialMediaMetadata(damaged.string(), earlier.string(), options));
    EXPECT_EQ(fileBytes(earlier), earlierBytes);

    const fs::path limited = output("limited.mp4");
    std::ofstream(limited, std::ios::binary) << earlierBytes;
    // Forking confines the file size limit to the child, so the test process itself can still
    // write.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = tarsin::injectSpatialMediaMetadata(input.string(), limited.string(), options);
        // _exit skips the test framework's exit handlers in the child; status 3 marks a failure
        // that was reported.
        _exit(ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(fileBytes(limited), earlierBytes);
    EXPECT_EQ(fileBytes(input), before);
    // Only leftovers whose names contain ".tmp" are caught by this scan of the test's folder.
    for (const auto& entry : fs::directory_iterator(output("").parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(SpatialMediaInjection, ReportOfAFile)
{
    const fs::path out = output("reported.mp4");
    ASSERT_TRUE(
        tarsin::injectSpatialMediaMetadata(clips().moovLast.string(), out.string(),
                                           {{"ProjectionType", "equirectangular"}, {"StereoMode", "top-bottom"}}));
    // The report is the file's own, once: it is in the default log.
    bool printed = false;
    // The second argument of logOf selects the default log that the report is expected in.
    const std::string text = test_support::logOf([&] { printed = tarsin::printSpatialMediaMetadata(out.string()); }, 0);
    EXPECT_TRUE(printed);
    // Track 1, the audio track, is listed with no tags below it.
    EXPECT_TRUE(contains(text,
                         "Loaded Spatial Media:\n\tTrack 0\n\t\t[v1] Spherical = true\n"
                         "\t\t[v1] Stitched = true\n"
                         "\t\t[v1] StitchingSoftware = Tarsin Spherical Metadata Tool\n"
                         "\t\t[v1] ProjectionType = equirectangular\n"
                         "\t\t[v1] StereoMode = top-bottom\n\tTrack 1\n"))
        << text;
    // A file that does not exist gives false.
    EXPECT_FALSE(tarsin::printSpatialMediaMetadata(output("absent.mp4").string()));

    // An st3d box alone: no V1 document can be made, the box is still written
    // and reported under its track.
    const fs::path stereoOnly = output("stereo_only.mp4");
    bool injected = false;
    const std::string log = test_support::logOf(
        [&] {
            injected = tarsin::injectSpatialMediaMetadata(clips().moovLast.string(), stereoOnly.string(),
                                                          {{"stereo_mode", "2"}});
        },
        0);
    EXPECT_TRUE(injected);
    // The V1 document cannot be made from an st3d option alone; the call still succeeds and the
    // box is reported as saved.
    EXPECT_TRUE(contains(log, "Failed to generate metadata.\n")) << log;
    EXPECT_TRUE(contains(log, "Saved Spatial Media:\n\tTrack 0\n\t\t[v2] Stereo Mode: 2\n\tTrack 1\n")) << log;
}

TEST_F(SpatialMediaInjection, BatchEntryAndExamine)
{
    // Stereo 180°: half-equirectangular V1 document, st3d left-right and an
    // sv3d box cropped to the middle half.
    const fs::path out = output("batch.mp4");
    // The test expects these arguments to give side-by-side stereo, a half-equirectangular
    // document and an sv3d box with bounds.
    ASSERT_TRUE(tarsin::injectSpatialMediaBatch(clips().faststart.string(), out.string(), true, 1, true, 90));
    const std::string probe = videoSideData(out);
    EXPECT_TRUE(contains(probe, "type=side by side")) << probe;
    EXPECT_TRUE(contains(probe, "projection=tiled equirectangular")) << probe;
    EXPECT_TRUE(
        contains(gsphericalTags(out), "[XMP-GSpherical] ProjectionType                 : half_equirectangular"));
    const Found found = readBack(out);
    EXPECT_EQ(found.stereoMode, 2);
    // Bounds of 0.25 on each side crop a quarter of the width from the left and from the right,
    // leaving the middle half.
    EXPECT_FLOAT_EQ(found.boundLeft, 0.25f);
    EXPECT_FLOAT_EQ(found.boundRight, 0.25f);
    EXPECT_EQ(packetChecksums(out), packetChecksums(clips().faststart));

    // An empty input or output path must be refused.
    EXPECT_FALSE(tarsin::injectSpatialMediaBatch("", out.string(), true, 1, true, 90));
    EXPECT_FALSE(tarsin::injectSpatialMediaBatch(clips().faststart.string(), "", true, 1, true, 90));

    tarsin::Utils utils;
    EXPECT_TRUE(utils.examine(out.string()));
    // Only the first four characters of the extension count.
    const fs::path longerExtension = output("batch.mp4x");
    fs::copy_file(out, longerExtension, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(utils.examine(longerExtension.string()));
    const fs::path text = output("notes.txt");
    std::ofstream(text) << "not a video";
    // A file not named as a video is refused even though it exists.
    EXPECT_FALSE(utils.examine(text.string()));
}
