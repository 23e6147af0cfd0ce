// Source records: camera mode from the file name, output folder, 8-bit file
// names, and the search for the segments of a split recording.

#include "app/SourceInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks how a SourceInfo record is filled from a path (defaults, camera mode from the name
// prefix, the 8-bit path copies, the output folder) and how file names pass between local 8-bit
// bytes and QString, in both directions, without losing bytes. It also checks the search for the
// segments of a split recording and the helpers that read and rewrite the date, time and index
// parts of such names. Cases that touch the disk build empty files in a fresh QTemporaryDir, and
// the results are compared by bare file name.
TEST(SourceInfo, DefaultsDescribeNoSource)
{
    const SourceInfo info;
    EXPECT_EQ(info.index, -1);
    EXPECT_EQ(info.mediaType, 0);
    EXPECT_EQ(info.cameraMode, 0);
    EXPECT_DOUBLE_EQ(info.fps, 29.97);
    EXPECT_DOUBLE_EQ(info.duration, 0.0);
    EXPECT_EQ(info.frameCount, 0);
    EXPECT_FALSE(info.removed);
}

TEST(SourceInfo, CameraModeFromTheFileNamePrefix)
{
    struct Case {
        const char* name;
        int mode;
    };
    // The prefix is matched case-sensitively and only at the start of the name, so "ts3d_x.mp4"
    // and "xO360.mp4" give 0, as do names shorter than any prefix ("ab", "O36").
    const Case cases[] = {
        {"O360_x.mp4", 1}, {"TSVR_x.mp4", 1}, {"TS3D_x.mp4", 2}, {"ts3d_x.mp4", 0},
        {"ab", 0},         {"O36", 0},        {"xO360.mp4", 0},
    };
    for (const Case& c : cases) {
        SourceInfo info;
        info.setFile(QStringLiteral("/some/folder/") + QString::fromLatin1(c.name));
        EXPECT_EQ(info.cameraMode, c.mode) << c.name;
        // fileName is only the last path component, without "/some/folder/".
        EXPECT_EQ(info.fileName, QString::fromLatin1(c.name));
    }
}

TEST(SourceInfo, SetFilesFillsTheEightBitFormsAndLeavesTheFileList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SourceInfo info;
    // The marker entry shows that setFiles leaves the files list as it was.
    info.files = QStringList{QStringLiteral("kept")};
    info.setFiles({dir.filePath(QStringLiteral("a.mp4")), dir.filePath(QStringLiteral("b.mp4"))});
    EXPECT_EQ(info.files, QStringList{QStringLiteral("kept")});
    ASSERT_EQ(info.filesLocal8Bit.size(), 2u);
    EXPECT_EQ(info.filesLocal8Bit[1], QFile::encodeName(dir.filePath(QStringLiteral("b.mp4"))).toStdString());
    // filePath is taken from the first entry given.
    EXPECT_EQ(info.filePath, dir.filePath(QStringLiteral("a.mp4")));

    // setFile replaces the 8-bit list with a single entry rather than appending to it, so the size
    // goes from 2 to 1.
    info.setFile(dir.filePath(QStringLiteral("c.mp4")));
    EXPECT_EQ(info.filesLocal8Bit.size(), 1u);
}

// The output folder of a file that does not exist (yet, or any more) is the
// folder it would be in, never "/Stitched" at the root of the file system.
TEST(SourceInfo, OutputFolderOfAMissingFileStaysBesideIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The expected folders are built from the canonical form of the temporary directory, because
    // the directory's own path may go through symbolic links that outputDir does not keep.
    const QString canonical = QDir(dir.path()).canonicalPath();
    struct Case {
        QString file;
        QString outputDir;
    };
    // The second case names a folder "gone" that does not exist: the expected result is the
    // existing canonical parent with "/gone/Stitched" appended. A relative name resolves against
    // the current directory.
    const std::vector<Case> cases = {
        {dir.filePath(QStringLiteral("missing.mp4")), canonical + QStringLiteral("/Stitched")},
        {dir.path() + QStringLiteral("/gone/missing.mp4"), canonical + QStringLiteral("/gone/Stitched")},
        {QStringLiteral("relative_missing.mp4"), QDir::current().canonicalPath() + QStringLiteral("/Stitched")},
    };
    for (const Case& c : cases) {
        SourceInfo info;
        info.setFile(c.file);
        EXPECT_EQ(info.outputDir, c.outputDir) << c.file.toStdString();
        EXPECT_NE(info.outputDir, QStringLiteral("/Stitched"));
    }
}

TEST(SourceInfo, ChineseFileNamesReachTheFileSystemAsTheyAre)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("全景_测试.mp4"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const std::string local = toGb18030String(path);
    // The bytes name the same file for the C library (FFmpeg, OpenCV, boost).
    std::ifstream in(local, std::ios::binary);
    EXPECT_TRUE(in.good()) << local;
    // Here the local bytes of the Chinese name are its UTF-8 bytes.
    EXPECT_EQ(local, path.toUtf8().toStdString());
    SourceInfo info;
    info.setFile(path);
    EXPECT_EQ(info.filePathLocal8Bit, local);
    EXPECT_EQ(info.fileName, QStringLiteral("全景_测试.mp4"));

    // A zero character ends the name.
    EXPECT_EQ(toGb18030String(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), "ab");
}

// A name made on another system need not be UTF-8: its bytes still name the
// file, and must come back out as they went in.
TEST(SourceInfo, FileNamesThatAreNotUtf8KeepTheirBytes)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"ascii", QByteArray("/data/O360_a.mp4")},
        {"chinese", QByteArray("/data/\xe5\x85\xa8\xe6\x99\xaf.mp4")},
        {"latin-1", QByteArray("/data/caf\xe9.mp4")},
        {"gbk", QByteArray("/data/\xc8\xab\xbe\xb0.mp4")},
        {"lone continuation byte", QByteArray("/data/\x80x.mp4")},
        {"cut sequence", QByteArray("/data/\xe5\x85.mp4")},
        {"overlong slash", QByteArray("/data/\xc0\xaf.mp4")},
        {"encoded surrogate", QByteArray("/data/\xed\xb3\x80.mp4")},
        {"past U+10FFFF", QByteArray("/data/\xf4\x90\x80\x80.mp4")},
        {"mixed", QByteArray("/data/\xe5\x85\xa8\xff\xe6\x99\xaf.mp4")},
        {"four-byte", QByteArray("/data/\xf0\x9f\x8e\xa5.mp4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw bytes become a QString that toGb18030String must turn back into exactly the same
        // bytes, valid UTF-8 or not.
        const QString name = fileNameFromLocal8Bit(c.bytes);
        EXPECT_EQ(toGb18030String(name), c.bytes.toStdString());
        // Valid UTF-8 reads as Qt reads it; the folder stays readable either way.
        if (QString::fromUtf8(c.bytes).toUtf8() == c.bytes)
            EXPECT_EQ(name, QString::fromUtf8(c.bytes));
        // The ASCII folder part reads as itself even where the rest of the name is not valid
        // UTF-8.
        EXPECT_TRUE(name.startsWith(QStringLiteral("/data/")));
        SourceInfo info;
        info.setFile(name);
        EXPECT_EQ(info.filePathLocal8Bit, c.bytes.toStdString());
        // setFile carries the same bytes into the one-entry list of 8-bit paths.
        EXPECT_EQ(info.filesLocal8Bit, std::vector<std::string>{c.bytes.toStdString()});
    }
}

// A path made absolute and clean keeps the bytes of a name that is not
// UTF-8, relative or not; for any other name it is Qt's absolute path.
TEST(SourceInfo, AbsoluteFileNamesKeepTheBytesOfTheName)
{
    // The current directory in local 8-bit form, the prefix expected for relative names.
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    struct Case {
        const char* name;
        QByteArray given;
        QByteArray absolute;
    };
    // "./x/.." and the doubled slash are folded away while the non-UTF-8 byte stays as it is. The
    // "relative up" case builds its expected folder from Qt's own absolute form of "..".
    const Case cases[] = {
        {"absolute", "/data/caf\xe9.mp4", "/data/caf\xe9.mp4"},
        {"absolute unclean", "/data/./x/../caf\xe9//a.mp4", "/data/caf\xe9/a.mp4"},
        {"relative", "caf\xe9/a.mp4", here + "/caf\xe9/a.mp4"},
        {"relative up", "../caf\xe9.mp4",
         QFile::encodeName(QFileInfo(QStringLiteral("..")).absoluteFilePath()) + "/caf\xe9.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toGb18030String(absoluteFileName(fileNameFromLocal8Bit(c.given))), c.absolute.toStdString());
    }
    // For UTF-8 names, the root "/" included, absoluteFileName must match
    // QFileInfo::absoluteFilePath.
    for (const QString& utf8 : {QStringLiteral("/data/./a/../全景.mp4"), QStringLiteral("全景/b.mp4"),
                                QStringLiteral("../c.mp4"), QStringLiteral("/")}) {
        SCOPED_TRACE(utf8.toStdString());
        EXPECT_EQ(absoluteFileName(utf8), QFileInfo(utf8).absoluteFilePath());
    }
}

// Strips the folders so that results compare by name only; the folder is checked separately in the
// search test.
QStringList fileNames(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        out << QFileInfo(p).fileName();
    return out;
}

// The search returns the given file together with its neighbours that are present, in playing
// order: by index, or by time steps when the index stays the same.
TEST(SplitRecordingSearch, FindsTheSegmentsInPlayingOrder)
{
    struct Case {
        const char* label;
        QStringList present;
        QString given;
        QStringList expected;
    };
    const QString p = QStringLiteral("P_20190101_120000_%1.mp4");
    // Pads the index to six digits, so seg(7) is "P_20190101_120000_000007.mp4".
    auto seg = [&](int i) { return p.arg(i, 6, 10, QLatin1Char('0')); };
    // Given index 2 with 0, 1, 2 and 4 present, the upward scan stops at the missing 3, so 4 is
    // never reached. An ".avi" name, or a name of three or five parts, returns only itself. A last
    // part that is not a number counts as index 0. Files eight or one minutes apart are chained,
    // across midnight too, but where both steps exist only the eight-minute neighbour is taken. A
    // date that is not eight characters, or a time that is not six, gives no time. A given file
    // that does not exist is still returned alone.
    const std::vector<Case> cases = {
        {"all five by index",
         {seg(0), seg(1), seg(2), seg(3), seg(4)},
         seg(2),
         {seg(0), seg(1), seg(2), seg(3), seg(4)}},
        {"a gap ends the scan", {seg(0), seg(1), seg(2), seg(4)}, seg(2), {seg(0), seg(1), seg(2)}},
        {"index 0 scans upward only", {seg(0), seg(1)}, seg(0), {seg(0), seg(1)}},
        {"not a video suffix",
         {QStringLiteral("P_20190101_120000_000000.avi"), QStringLiteral("P_20190101_120000_000001.avi")},
         QStringLiteral("P_20190101_120000_000000.avi"),
         {QStringLiteral("P_20190101_120000_000000.avi")}},
        {"capital suffix kept as written",
         {QStringLiteral("P_20190101_120000_000000.MP4"), QStringLiteral("P_20190101_120000_000001.MP4")},
         QStringLiteral("P_20190101_120000_000001.MP4"),
         {QStringLiteral("P_20190101_120000_000000.MP4"), QStringLiteral("P_20190101_120000_000001.MP4")}},
        {"three parts",
         {QStringLiteral("P_20190101_000000.mp4"), QStringLiteral("P_20190101_000001.mp4")},
         QStringLiteral("P_20190101_000000.mp4"),
         {QStringLiteral("P_20190101_000000.mp4")}},
        {"five parts",
         {QStringLiteral("A_P_20190101_120000_000000.mov"), QStringLiteral("A_P_20190101_120000_000001.mov")},
         QStringLiteral("A_P_20190101_120000_000000.mov"),
         {QStringLiteral("A_P_20190101_120000_000000.mov")}},
        {"a last part that is no number is index 0",
         {QStringLiteral("P_20190101_120000_abc.mov"), QStringLiteral("P_20190101_120000_000001.mov")},
         QStringLiteral("P_20190101_120000_abc.mov"),
         {QStringLiteral("P_20190101_120000_abc.mov"), QStringLiteral("P_20190101_120000_000001.mov")}},
        {"eight minutes apart",
         {QStringLiteral("P_20190101_120000_000001.mp4"), QStringLiteral("P_20190101_120800_000001.mp4")},
         QStringLiteral("P_20190101_120800_000001.mp4"),
         {QStringLiteral("P_20190101_120000_000001.mp4"), QStringLiteral("P_20190101_120800_000001.mp4")}},
        {"one minute apart, across midnight",
         {QStringLiteral("P_20181231_235900_000001.mp4"), QStringLiteral("P_20190101_000000_000001.mp4"),
          QStringLiteral("P_20190101_000100_000001.mp4")},
         QStringLiteral("P_20190101_000000_000001.mp4"),
         {QStringLiteral("P_20181231_235900_000001.mp4"), QStringLiteral("P_20190101_000000_000001.mp4"),
          QStringLiteral("P_20190101_000100_000001.mp4")}},
        {"the eight-minute step wins over the one-minute step",
         {QStringLiteral("P_20190101_120000_000001.mp4"), QStringLiteral("P_20190101_120100_000001.mp4"),
          QStringLiteral("P_20190101_120800_000001.mp4")},
         QStringLiteral("P_20190101_120000_000001.mp4"),
         {QStringLiteral("P_20190101_120000_000001.mp4"), QStringLiteral("P_20190101_120800_000001.mp4")}},
        {"a seven-character date gives no time",
         {QStringLiteral("P_2019010_120000_000001.mp4"), QStringLiteral("P_2019010_120800_000001.mp4")},
         QStringLiteral("P_2019010_120000_000001.mp4"),
         {QStringLiteral("P_2019010_120000_000001.mp4")}},
        {"a five-character time gives no time",
         {QStringLiteral("P_20190101_12000_000001.mp4"), QStringLiteral("P_20190101_12080_000001.mp4")},
         QStringLiteral("P_20190101_12000_000001.mp4"),
         {QStringLiteral("P_20190101_12000_000001.mp4")}},
        {"alone", {}, seg(3), {seg(3)}},
    };
    for (const Case& c : cases) {
        // A fresh directory per case keeps one case's files out of the next search.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const QString& name : c.present)
            QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
        const QStringList found = findSplitRecordingFiles(dir.filePath(c.given));
        EXPECT_EQ(fileNames(found), c.expected)
            << c.label << ": " << fileNames(found).join(QLatin1Char(' ')).toStdString();
        // Every path found lies in the folder of the given file.
        for (const QString& f : found)
            EXPECT_EQ(QFileInfo(f).absolutePath(), dir.path()) << c.label;
    }
}

TEST(SplitRecordingNames, IndexTimeAndNeighbourNames)
{
    const QString path = QStringLiteral("/d/P_20190102_030405_000007.Mov");
    // The last part "000007" reads as index 7.
    EXPECT_EQ(splitRecordingIndex(path), 7);
    // A name without separate date, time and index parts has no index, which reads as -1.
    EXPECT_EQ(splitRecordingIndex(QStringLiteral("/d/P_1_2.mp4")), -1);
    // The date and time parts read as local time, 2019-01-02 03:04:05.
    EXPECT_EQ(splitRecordingTime(path), QDateTime(QDate(2019, 1, 2), QTime(3, 4, 5), Qt::LocalTime));
    // A seven-character date makes the time invalid.
    EXPECT_FALSE(splitRecordingTime(QStringLiteral("/d/P_2019012_030405_000007.mp4")).isValid());
    // The new index is padded to six digits, and the suffix keeps its case (".Mov").
    EXPECT_EQ(splitRecordingNameForIndex(path, 12), QStringLiteral("/d/P_20190102_030405_000012.Mov"));
    // Only the date and time parts are rewritten; index 7 and the suffix stay.
    EXPECT_EQ(splitRecordingNameForTime(path, QDateTime(QDate(2020, 12, 31), QTime(23, 59, 0))),
              QStringLiteral("/d/P_20201231_235900_000007.Mov"));
    // A name that does not follow the pattern comes back unchanged.
    EXPECT_EQ(splitRecordingNameForTime(QStringLiteral("/d/a_b.mp4"), QDateTime::currentDateTime()),
              QStringLiteral("/d/a_b.mp4"));
}

}  // namespace
