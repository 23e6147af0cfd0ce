// Every image the editor names under ":/OrvicaStudio/ImageResource/" is
// compiled in (by this folder's resources or the widgets'), decodes as the
// format its suffix names, and nothing else sits in that folder.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTest>

namespace {

// The names expected under kRoot, relative to it and kept as UTF-8 bytes so non-Latin names match
// the tree's entries after fromUtf8. Each name becomes one row of everyPathDecodesAsItsSuffix, and
// the distinct names together must equal the folder's contents in theFolderHoldsExactlyTheList.
// Adding or removing an image therefore means editing this list and the count checked there.
const char* const kImages[] = {"360.png",
                               "ImageHome.jpg",
                               "Orvica Studio-V1.0.0-6.20-14.jpg",
                               "Orvica.ico",
                               "OrvicaStudio.icns",
                               "UI.jpg",
                               "arrow.png",
                               "arrow_on.png",
                               "arrow_on_dis.png",
                               "arrow_on_hover.png",
                               "arrow_on_nor.png",
                               "arrow_on_press.png",
                               "arrow_uder_dis.png",
                               "arrow_uder_hover.png",
                               "arrow_uder_nor.png",
                               "arrow_uder_press.png",
                               "arrow_under.png",
                               "black.png",
                               "bottom_arrow_dis.png",
                               "bottom_arrow_nor.png",
                               "bottom_arrow_press.png",
                               "bottom_btn_file_dis.png",
                               "bottom_btn_file_hover.png",
                               "bottom_btn_file_nor.png",
                               "bottom_btn_file_press.png",
                               "bottom_refocus1_hover.png",
                               "bottom_refocus1_nor.png",
                               "bottom_refocus1_press.png",
                               "bottom_refocus_hover.png",
                               "bottom_refocus_nor.png",
                               "bottom_refocus_press.png",
                               "btn_360_dis.png",
                               "btn_360_hover.png",
                               "btn_360_nor.png",
                               "btn_360_press.png",
                               "btn_Refresh_dis.png",
                               "btn_Refresh_hover.png",
                               "btn_Refresh_nor.png",
                               "btn_Refresh_press.png",
                               "btn_Tiling_dis.png",
                               "btn_Tiling_hover.png",
                               "btn_Tiling_nor.png",
                               "btn_Tiling_press.png",
                               "btn_Tiling_sel.png",
                               "btn_back_hover.png",
                               "btn_back_nor.png",
                               "btn_back_press.png",
                               "btn_delete_dis.png",
                               "btn_delete_hover.png",
                               "btn_delete_nor.png",
                               "btn_delete_press.png",
                               "btn_direction.png",
                               "btn_left.png",
                               "btn_link_dis.png",
                               "btn_link_hover.png",
                               "btn_link_nor.png",
                               "btn_link_press.png",
                               "btn_link_sel.png",
                               "btn_live.png",
                               "btn_live1.png",
                               "btn_live1_fail.png",
                               "btn_live1_hover .png",
                               "btn_live1_nor.png",
                               "btn_live1_press.png",
                               "btn_live1_sel.png",
                               "btn_live1_wait.png",
                               "btn_live2.png",
                               "btn_live2_fail.png",
                               "btn_live2_hover.png",
                               "btn_live2_nor.png",
                               "btn_live2_press.png",
                               "btn_live2_sel.png",
                               "btn_live2_waite.png",
                               "btn_live_fail.png",
                               "btn_microphone1_dis.png",
                               "btn_microphone1_hover.png",
                               "btn_microphone1_nor.png",
                               "btn_microphone1_press.png",
                               "btn_microphone1_sel.png",
                               "btn_microphone2_diss.png",
                               "btn_microphone2_hover.png",
                               "btn_microphone2_nor.png",
                               "btn_microphone2_press.png",
                               "btn_microphone2_sel.png",
                               "btn_middle_left_dis.png",
                               "btn_middle_left_hover.png",
                               "btn_middle_left_nor.png",
                               "btn_middle_left_press.png",
                               "btn_middle_right_dis.png",
                               "btn_middle_right_hover.png",
                               "btn_middle_right_nor.png",
                               "btn_middle_right_press.png",
                               "btn_play_stop_dis.png",
                               "btn_play_stop_hover.png",
                               "btn_play_stop_nor.png",
                               "btn_play_stop_press.png",
                               "btn_playing_dis.png",
                               "btn_playing_hover.png",
                               "btn_playing_nor.png",
                               "btn_playing_press.png",
                               "btn_refocus2_hover.png",
                               "btn_refocus2_nor.png",
                               "btn_refocus2_press.png",
                               "btn_refocus2_sel.png",
                               "btn_refocus_dis.png",
                               "btn_refocus_hover.png",
                               "btn_refocus_nor.png",
                               "btn_refocus_press.png",
                               "btn_refocus_sel.png",
                               "btn_reset_dis.png",
                               "btn_reset_hover.png",
                               "btn_reset_nor.png",
                               "btn_reset_press.png",
                               "btn_right.png",
                               "btn_select1.png",
                               "btn_select1_2_press.png",
                               "btn_select1_2dis.png",
                               "btn_select1_2hover.png",
                               "btn_select1_2nor.png",
                               "btn_select1_dis.png",
                               "btn_select1_hover.png",
                               "btn_select1_nor.png",
                               "btn_select1_press.png",
                               "btn_select2.png",
                               "btn_select2_2dis.png",
                               "btn_select2_2hover.png",
                               "btn_select2_2nor.png",
                               "btn_select2_2press.png",
                               "btn_select2_dis.png",
                               "btn_select2_hover.png",
                               "btn_select2_nor.png",
                               "btn_select2_press.png",
                               "btn_studio.png",
                               "btn_trim_left_dis.png",
                               "btn_trim_left_hover.png",
                               "btn_trim_left_nor.png",
                               "btn_trim_left_press.png",
                               "btn_trim_right_dis.png",
                               "btn_trim_right_hover.png",
                               "btn_trim_right_nor.png",
                               "btn_trim_right_press.png",
                               "btn_volume1_dis.png",
                               "btn_volume1_hover.png",
                               "btn_volume1_nor.png",
                               "btn_volume1_press.png",
                               "btn_volume1_sel.png",
                               "btn_volume2_dis.png",
                               "btn_volume2_hover.png",
                               "btn_volume2_nor.png",
                               "btn_volume2_press.png",
                               "btn_volume2_sel.png",
                               "edit_dis.png",
                               "edit_hover.png",
                               "edit_nor.png",
                               "fail.png",
                               "icon1.png",
                               "icon2.png",
                               "icon_refocus.png",
                               "icon_tip.png",
                               "icon_tip1.png",
                               "icon_tip2.png",
                               "icon_top.png",
                               "icon_top_dis.png",
                               "live_bg_nor.png",
                               "live_dis.png",
                               "live_hover.png",
                               "live_nor.png",
                               "logo3x.png",
                               "middle_arrow_left_dis.png",
                               "middle_arrow_left_hover.png",
                               "middle_arrow_left_nor.png",
                               "middle_arrow_left_press.png",
                               "middle_arrow_right_dis.png",
                               "middle_arrow_right_hover.png",
                               "middle_arrow_right_nor.png",
                               "middle_arrow_right_press.png",
                               "middle_frame.png",
                               "middle_left.png",
                               "middle_logo.png",
                               "middle_refocus_big_hover.png",
                               "middle_refocus_big_nor.png",
                               "middle_right.png",
                               "nor1.png",
                               "off.png",
                               "ok.png",
                               "on.png",
                               "top_arrow_dis.png",
                               "top_arrow_nor.png",
                               "top_arrow_press.png",
                               "top_btn_add.png",
                               "top_btn_enlarge2_hover.png",
                               "top_btn_enlarge2_nor.png",
                               "top_btn_enlarge2_press.png",
                               "top_btn_enlarge_hover.png",
                               "top_btn_enlarge_nor.png",
                               "top_btn_enlarge_press.png",
                               "top_logo.png",
                               "top_narrow_hover.png",
                               "top_narrow_nor.png",
                               "top_narrow_press.png",
                               "top_nor.png",
                               "top_shut_hover.png",
                               "top_shut_nor.png",
                               "top_shut_press.png",
                               "直播状态标注.png"};

// The leading colon makes QFile, QImageReader, QImage and QDir read compiled-in resources instead
// of the disk. The trailing slash lets a name be appended directly, while QDir(kRoot) still lists
// the folder.
const QString kRoot = QStringLiteral(":/OrvicaStudio/ImageResource/");

}  // namespace

// Registered at start-up by the compiled resource tree.
int qInitResources_OrvicaStudio();
// treeRegistersByName expects both calls to return 1. After cleanup, paths under kRoot that only
// this tree supplies stop resolving until init runs again.
int qCleanupResources_OrvicaStudio();

// Slots share the registered tree: treeRegistersByName unregisters it and must end by registering
// it again, or every slot that runs after it finds no files.
class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    // The row tag is the file name itself, so a failing row names its image; the bytes go to
    // newRow unchanged and are decoded once for the column.
    void everyPathDecodesAsItsSuffix_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : kImages)
            QTest::newRow(name) << QString::fromUtf8(name);
    }

    // Four checks run in order, each stopping the row: the path exists, the content sniffs as the
    // suffix's format, the picture decodes to at least 8 by 8 pixels, and it is not a single flat
    // colour.
    void everyPathDecodesAsItsSuffix()
    {
        // The name is relative; the full resource path is built on the next line.
        QFETCH(QString, name);
        const QString path = kRoot + name;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // Lower-casing lets an upper-case suffix such as .PNG compare like .png.
        const QString suffix = QFileInfo(name).suffix().toLower();
        // Qt names the JPEG format "jpeg", so the jpg suffix is mapped to it; every other suffix
        // is compared as written. For "UI.jpg" the suffix is "jpg" and the expected format "jpeg";
        // for "Orvica.ico" both are "ico".
        const QByteArray expected = suffix == QLatin1String("jpg") ? QByteArray("jpeg") : suffix.toLatin1();
        QImageReader reader(path);
        // Deciding from the bytes rather than the suffix is what makes the check meaningful: a PNG
        // saved under a .jpg name reports "png" and fails the comparison below.
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), expected);
        const QImage image = reader.read();
        // The reader's error text explains why decoding failed, for example a truncated file.
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // Rejects degenerate pictures such as 1 by 1 images; both sides must reach 8.
        QVERIFY(image.width() >= 8 && image.height() >= 8);
        // No blank tiles: every picture draws something.
        bool varied = false;
        // Every pixel is compared with the top-left one, and both loops stop at the first
        // difference, so a varied image is usually settled early and a flat one is read in full.
        // pixel() returns ARGB, so a change in alpha alone also counts as varied.
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height() && !varied; ++y)
            for (int x = 0; x < image.width() && !varied; ++x)
                varied = image.pixel(x, y) != first;
        // black.png is the only name allowed to be one flat colour.
        QVERIFY2(varied || name == QLatin1String("black.png"), qPrintable(name));
    }

    // Compares the list with what the tree really holds, so neither an unlisted extra file nor a
    // listed but absent name goes unnoticed.
    void theFolderHoldsExactlyTheList()
    {
        // A name repeated in kImages collapses to one entry here, so the size check below comes up
        // short and the duplicate is caught.
        QSet<QString> listed;
        for (const char* name : kImages)
            listed.insert(QString::fromUtf8(name));
        // The expected number of distinct names; it must move together with kImages.
        QCOMPARE(listed.size(), 205);
        // Dirs is included so a stray subfolder also makes the sets differ; NoDotAndDotDot keeps
        // the "." and ".." entries out of the listing.
        const QStringList present = QDir(kRoot).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // Set equality ignores listing order and fails in both directions: a listed name that is
        // missing, or a present file that is not listed.
        QCOMPARE(QSet<QString>(present.begin(), present.end()), listed);
    }

    // The tree registers under its own name, and registering it again is harmless.
    void treeRegistersByName()
    {
        // After unregistering, top_logo.png must no longer resolve, which shows it comes from this
        // tree alone and not from another registered tree.
        QCOMPARE(qCleanupResources_OrvicaStudio(), 1);
        QVERIFY(!QFile::exists(kRoot + QStringLiteral("top_logo.png")));
        // Registering again restores the files for the slots that follow; the existence check
        // confirms the tree is back under the same root.
        QCOMPARE(qInitResources_OrvicaStudio(), 1);
        QVERIFY(QFile::exists(kRoot + QStringLiteral("top_logo.png")));
    }

    // The window icon carries the sizes a task bar asks for.
    void windowIconHasItsSizes()
    {
        // One .ico file holds several pictures; the reader exposes them as separate images.
        QImageReader reader(kRoot + QStringLiteral("Orvica.ico"));
        // Exactly four entries are expected, one for each width checked below.
        QCOMPARE(reader.imageCount(), 4);
        QList<int> widths;
        // jumpToImage selects each entry before read(); a failed jump stops the slot before a
        // wrong picture is measured.
        for (int i = 0; i < reader.imageCount(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            widths << reader.read().width();
        }
        // Sorting makes the comparison independent of the order the entries are stored in the
        // file.
        std::sort(widths.begin(), widths.end());
        QCOMPARE(widths, (QList<int>{16, 32, 48, 256}));
    }

    // Disabled states are greyed: less colourful and darker than normal.
    void disabledStatesAreGreyed_data()
    {
        // Each family is a base name; the slot appends _nor, _dis and _press, so all three files
        // must exist for every family listed.
        QTest::addColumn<QString>("family");
        for (const char* f : {"btn_delete", "btn_trim_left", "btn_middle_right", "btn_playing", "btn_360", "btn_link",
                              "btn_reset", "bottom_btn_file", "arrow_on", "btn_select1"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }

    void disabledStatesAreGreyed()
    {
        QFETCH(QString, family);
        // Returns the alpha-weighted mean HSL lightness and writes the alpha-weighted mean HSV
        // saturation through the pointer. Transparent pixels weigh nothing, so an empty background
        // does not dilute the button. Example: an opaque pixel of lightness 0.8 and a
        // half-transparent pixel of lightness 0.2 give (0.8 + 0.5 × 0.2) / 1.5 = 0.6.
        auto mean = [](const QString& path, double* saturation) {
            // Converting to ARGB32 gives pixel() unpremultiplied ARGB whatever the stored format,
            // indexed PNGs included, so alphaF() and the colour channels can be read directly.
            const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
            double lum = 0, sat = 0, weight = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = QColor::fromRgba(image.pixel(x, y));
                    const double a = c.alphaF();
                    lum += a * c.lightnessF();
                    sat += a * c.hsvSaturationF();
                    weight += a;
                }
            *saturation = sat / weight;
            return lum / weight;
        };
        double satNormal = 0, satDisabled = 0, satPressed = 0;
        const double normal = mean(kRoot + family + QStringLiteral("_nor.png"), &satNormal);
        const double disabled = mean(kRoot + family + QStringLiteral("_dis.png"), &satDisabled);
        // Only the pressed state's saturation is used; its returned lightness is discarded.
        mean(kRoot + family + QStringLiteral("_press.png"), &satPressed);
        // Disabled must be darker than 60% of normal: a normal lightness of 0.5 needs a disabled
        // lightness under 0.3.
        QVERIFY2(disabled < normal * 0.6, qPrintable(QStringLiteral("%1 vs %2").arg(disabled).arg(normal)));
        // Near-grey: the visible pixels of the disabled state average under 0.05 saturation.
        QVERIFY(satDisabled < 0.05);
        QVERIFY(satPressed > 0.3);  // pressed is the accent colour
    }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
