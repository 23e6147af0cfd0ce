// A photo exported from the editor window, as a user runs it: with room in
// its folder it is tagged as a panorama and the run completes; in a folder
// with room for the photo but not for the tag tool's copy of it (a tmpfs of
// that size), the photo is kept whole, untagged, and the run ends saying so
// rather than as "Completed" or as a photo that was not written.

#include "EditorTestSupport.h"

#include <QCoreApplication>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <vector>

#include <sys/mount.h>

namespace {

using namespace editor_test;

class EditorPhotoExportTest : public testing::TestWithParam<const char*> {
protected:
    QString lang() const { return QString::fromLatin1(GetParam()); }
};

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string panoramaProjection(const std::string& photo)
{
    const Command r = run("exiftool -s3 -XMP-GPano:ProjectionType " + quoted(photo));
    return r.output.substr(0, r.output.find('\n'));
}

// A folder on a tmpfs of its own, of a given size, unmounted at the end.
// Mounting needs root (or CAP_SYS_ADMIN); `mounted` says whether it worked.
struct SmallFolder {
    SmallFolder(const std::string& path, size_t bytes) : path(path)
    {
        std::filesystem::create_directories(path);
        const std::string options = "size=" + std::to_string(bytes);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFolder()
    {
        if (mounted)
            ::umount(path.c_str());
    }
    std::string path;
    bool mounted = false;
};

TEST_P(EditorPhotoExportTest, APhotoWithoutRoomForItsTagsIsKeptAndTheRunSaysSo)
{
    const std::string folder = scratch("source");
    const std::string source = copyRecording(editor_media::photo360(), folder);
    Window w(lang());
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    click(w.ui().pushButton_Render);
    ASSERT_EQ(w->renderList().count, 1);

    // With room: a tagged photo, and the run completes.
    const std::string roomy = w.ui().lineEdit_OutputFile->text().toStdString();
    const ExportRun tagged = exportSelected(w, QStringLiteral("photo_export"));
    EXPECT_EQ(tagged.endText, OrvicaStudio::tr("Completed"));
    const std::vector<std::string> written = filesIn(roomy);
    ASSERT_EQ(written.size(), 1u);
    const std::string first = roomy + "/" + written.front();
    EXPECT_EQ(panoramaProjection(first), "equirectangular");
    const cv::Size size = cv::imread(first).size();
    ASSERT_FALSE(size.empty());

    // Room for the photo and one page more: the tag tool's copy cannot be made.
    const size_t page = 4096;
    SmallFolder small(scratch("small"), (std::filesystem::file_size(first) + page - 1) / page * page + page);
    if (!small.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    QLineEdit* output = w.ui().lineEdit_OutputFile;
    click(output);
    output->selectAll();
    QTest::keyClicks(output, QString::fromStdString(small.path));
    QTest::keyClick(output, Qt::Key_Return);
    const ExportRun untagged = exportSelected(w, QStringLiteral("photo_export_no_room"));
    EXPECT_EQ(
        untagged.endText.toStdString(),
        QCoreApplication::translate("WriterWidget", "The photo was written without its 360° metadata.").toStdString());
    EXPECT_EQ(filesIn(small.path), written);
    const std::string kept = small.path + "/" + written.front();
    EXPECT_EQ(cv::imread(kept).size(), size);
    EXPECT_EQ(panoramaProjection(kept), "");
    EXPECT_EQ(w->workMode(), State::PREVIEW);
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorPhotoExportTest, testing::Values("en", "zh"));

}  // namespace
