// The layouts of a 180° stereo video, chosen with the Projection buttons:
// each eye of the preview and of the exported file shows the scene the
// right way up and the right way round. The scene (EditorMedia.h) is red
// above, blue below, and between them green on the left and grey on the
// right; the eyes lie side by side, the first on the left.

#include "EditorTestSupport.h"

#include <QRadioButton>

#include <opencv2/imgproc.hpp>

namespace {

using namespace editor_test;

enum class Hue { Red, Blue, Green, Grey };

const char* hueName(Hue hue)
{
    switch (hue) {
    case Hue::Red: return "red";
    case Hue::Blue: return "blue";
    case Hue::Green: return "green";
    case Hue::Grey: return "grey";
    }
    return "?";
}

// The hue of the scene a small patch of the picture shows, from its mean.
Hue hueAt(const cv::Mat& picture, double x, double y)
{
    const int half = std::max(2, picture.cols / 80);
    const cv::Point centre(static_cast<int>(x * picture.cols), static_cast<int>(y * picture.rows));
    const cv::Scalar m = cv::mean(picture(cv::Rect(centre.x - half, centre.y - half, 2 * half, 2 * half)));
    const double blue = m[0], green = m[1], red = m[2];
    if (red > blue + 60 && red > green + 60)
        return Hue::Red;
    if (blue > red + 60 && blue > green + 60)
        return Hue::Blue;
    if (green > red + 60 && green > blue + 60)
        return Hue::Green;
    return Hue::Grey;
}

// Checks each eye of a side-by-side picture: above the middle red, below
// it blue, left of the middle green, right of it grey. The points lie
// within the part of the scene every layout shows (up to about 35° off
// the middle).
void expectUpright(const cv::Mat& picture, const std::string& what)
{
    ASSERT_FALSE(picture.empty()) << what;
    struct Probe {
        const char* where;
        double x, y;  // within the eye, 0..1
        Hue hue;
    };
    const Probe probes[] = {
        {"above", 0.5, 0.2, Hue::Red},
        {"below", 0.5, 0.8, Hue::Blue},
        {"left of", 0.35, 0.5, Hue::Green},
        {"right of", 0.65, 0.5, Hue::Grey},
    };
    for (int eye = 0; eye < 2; ++eye)
        for (const Probe& p : probes) {
            const Hue hue = hueAt(picture, (eye + p.x) / 2, p.y);
            EXPECT_EQ(hue, p.hue) << what << ", " << (eye == 0 ? "first" : "second") << " eye, " << p.where
                                  << " the middle: " << hueName(hue) << " where the scene is " << hueName(p.hue);
        }
}

// Frame `frame` of a video, decoded by ffmpeg, as BGR.
cv::Mat decodedFrame(const std::string& video, int frame)
{
    const std::string png = scratch("decoded.png");
    std::filesystem::remove(png);
    const Command r = run("ffmpeg -nostdin -v error -i " + quoted(video) + " -vf 'select=eq(n\\," +
                          std::to_string(frame) + ")' -frames:v 1 " + quoted(png));
    EXPECT_EQ(r.status, 0) << r.output;
    return cv::imread(png, cv::IMREAD_COLOR);
}

struct Layout {
    const char* name;
    QRadioButton* (*button)(Ui::OrvicaStudioClass&);
    int projection;
};

const Layout kLayouts[] = {
    {"fisheye", [](Ui::OrvicaStudioClass& ui) { return ui.radioButton_fisheye_video; }, 0},
    {"cylindrical", [](Ui::OrvicaStudioClass& ui) { return ui.radioButton_cylindrical_video; }, 1},
    {"perspective", [](Ui::OrvicaStudioClass& ui) { return ui.radioButton_perspective_video; }, 2},
    {"equirectangular", [](Ui::OrvicaStudioClass& ui) { return ui.radioButton_equirectangular_video; }, 3},
};

class EditorLayout180Test : public testing::TestWithParam<Layout> {};

TEST_P(EditorLayout180Test, EachEyeIsUprightInThePreviewAndTheExport)
{
    const Layout& layout = GetParam();
    const std::string folder = scratch("source");
    const std::string source = copyRecording(editor_media::video180Orientation(), folder);
    Window w(QStringLiteral("en"));
    w.openEditor();
    ASSERT_TRUE(w.dropAndShow(source));
    auto& ui = w.ui();
    ASSERT_EQ(ui.stackedWidgetViewConfig->currentWidget(), ui.page__Tool_180video);

    QRadioButton* button = layout.button(ui);
    if (!button->isChecked())
        clickButton(button);
    ASSERT_EQ(w->sources().configs.at(0).projection, layout.projection);
    ASSERT_TRUE(waitFor([&] {
        const pRenderJob shown = w->renderEngine()->currentJob();
        return shown && shown->config.projection == layout.projection && w.shownFrame() == 0;
    }));
    ASSERT_TRUE(w.waitShown(0));
    const QString name = QString::fromLatin1(layout.name);
    screenshot(QStringLiteral("layout180_%1_preview").arg(name));
    const cv::Mat preview = w.previewPicture();
    cv::imwrite(scratch("preview.png"), preview);
    expectUpright(preview, std::string("preview, ") + layout.name);

    click(ui.pushButton_Render);
    ASSERT_EQ(w->renderList().count, 1);
    const ExportRun exported = exportSelected(w, QStringLiteral("layout180_%1_export").arg(name));
    EXPECT_EQ(exported.endText, OrvicaStudio::tr("Completed"));
    const std::string video = folder + "/TSOutput/Output_" + std::filesystem::path(source).stem().string() + ".mp4";
    ASSERT_TRUE(std::filesystem::exists(video)) << video;
    const cv::Mat frame = decodedFrame(video, 1);
    cv::imwrite(scratch("exported.png"), frame);
    expectUpright(frame, std::string("export, ") + layout.name);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EditorLayout180Test, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
