// The preview window ("Aperçu"), headless: where the picture and the grid lines fall for the
// worked examples of the cut at several sizes, the caption texts, and the live window beside
// the main one (opens, follows the spin edits, tints the tiles a cut writes, every PngSuite
// picture, a picture 65535 pixels wide).
#include "Carrelix/Preview.h"
#include "Carrelix/Unit1.h"
#include "Platform/Forms/QtBitmap.h"
#include "WindowSession.h"
#include "WindowTestSupport.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSpinBox>
#include <QtTest>

#include <filesystem>
#include <vector>

using namespace WindowTest;
using Platform::Application;

Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(Platform::TRect)

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

QString Describe(const Platform::TRect& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(rect.Left).arg(rect.Top).arg(rect.Right).arg(rect.Bottom);
}

std::vector<int> Range(int first, int step, int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(first + i * step);
    return values;
}

std::vector<int> With(std::vector<int> values, int last)
{
    values.push_back(last);
    return values;
}

bool IsLine(QRgb pixel)
{
    return qRed(pixel) == 255 && qGreen(pixel) == 0 && qBlue(pixel) == 255;
}

} // namespace

class PreviewTest : public QObject, private TWindowSession {
    Q_OBJECT

private:
    QStringList Open(const std::filesystem::path& file)
    {
        return OpenThroughTheDialog(*fForm, file);
    }

    QImage Frame() { return Platform::BitmapToQImage(fForm->Preview().Frame()); }

private slots:
    void initTestCase() { Application->Initialize(); }

    void init() { QVERIFY(ShowNewWindow()); }
    void cleanup() { CloseWindow(); }

    void cleanupTestCase() { Application->Finalize(); }

    // Lines at the tile edges c·w and r·h of the cut, scaled to the area and rounded to the
    // nearest pixel; the picture's right and bottom edges drawn on its last column and row.
    // Every expected value below is worked out by hand from picture size, grid and area.
    void linesFallOnTheTileEdges_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("areaWidth");
        QTest::addColumn<int>("areaHeight");
        QTest::addColumn<Platform::TRect>("picture");
        QTest::addColumn<std::vector<int>>("columnLines");
        QTest::addColumn<std::vector<int>>("rowLines");
        QTest::addColumn<Platform::TRect>("droppedRight");
        QTest::addColumn<Platform::TRect>("droppedBelow");

        using Platform::Rect;
        // 100 x 100 tiles, 10 x 8, shown at half size: a line every 50 pixels.
        QTest::newRow("1000 x 800, 10 x 8, in 500 x 400")
            << 1000 << 800 << 10 << 8 << 500 << 400 << Rect(0, 0, 500, 400) << With(Range(0, 50, 10), 499)
            << With(Range(0, 50, 8), 399) << Rect(500, 0, 500, 400) << Rect(0, 400, 500, 400);
        // Height limits: 500 wide, centred in 600.
        QTest::newRow("1000 x 800, 10 x 8, in 600 x 400")
            << 1000 << 800 << 10 << 8 << 600 << 400 << Rect(50, 0, 550, 400) << With(Range(50, 50, 10), 549)
            << With(Range(0, 50, 8), 399) << Rect(550, 0, 550, 400) << Rect(50, 400, 550, 400);
        // 120 wide, 800 · 120 / 1000 = 96 high, 2 above: a line every 12 pixels.
        QTest::newRow("1000 x 800, 10 x 8, in 120 x 100")
            << 1000 << 800 << 10 << 8 << 120 << 100 << Rect(0, 2, 120, 98) << With(Range(0, 12, 10), 119)
            << With(Range(2, 12, 8), 97) << Rect(120, 2, 120, 98) << Rect(0, 98, 120, 98);
        // 1005 · 400 > 803 · 500: width limits; 803 · 500 / 1005 = 399.5 rounds to 400.
        // Column c at 100c · 500 / 1005 (49.75, 99.50, 149.25, 199.00, 248.76, 298.51, 348.26,
        // 398.01, 447.76, 497.51), row r at 100r · 400 / 803 (49.81, 99.63, 149.44, 199.25,
        // 249.07, 298.88, 348.69, 398.51); the 5 columns and 3 rows left out are shaded.
        QTest::newRow("1005 x 803, 10 x 8, in 500 x 400")
            << 1005 << 803 << 10 << 8 << 500 << 400 << Rect(0, 0, 500, 400)
            << std::vector<int>{0, 50, 100, 149, 199, 249, 299, 348, 398, 448, 498}
            << std::vector<int>{0, 50, 100, 149, 199, 249, 299, 349, 399} << Rect(498, 0, 500, 400)
            << Rect(0, 399, 498, 400);
        // Tiles of 9 x 5 at four times the size, 160 high centred in 400: covering 90 x 40.
        QTest::newRow("95 x 40, 10 x 8, in 380 x 400")
            << 95 << 40 << 10 << 8 << 380 << 400 << Rect(0, 120, 380, 280) << Range(0, 36, 11)
            << With(Range(120, 20, 8), 279) << Rect(360, 120, 380, 280) << Rect(0, 280, 360, 280);
        // 40 columns asked, 50 written: tiles 2 pixels wide, a line every 10 pixels.
        QTest::newRow("100 x 100, 40 x 1, in 500 x 500")
            << 100 << 100 << 40 << 1 << 500 << 500 << Rect(0, 0, 500, 500) << With(Range(0, 10, 50), 499)
            << std::vector<int>{0, 499} << Rect(500, 0, 500, 500) << Rect(0, 500, 500, 500);
        QTest::newRow("100 x 100, 40 x 1, in 250 x 300")
            << 100 << 100 << 40 << 1 << 250 << 300 << Rect(0, 25, 250, 275) << With(Range(0, 5, 50), 249)
            << std::vector<int>{25, 274} << Rect(250, 25, 250, 275) << Rect(0, 275, 250, 275);
    }

    void linesFallOnTheTileEdges()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, areaWidth);
        QFETCH(int, areaHeight);
        QFETCH(Platform::TRect, picture);
        QFETCH(std::vector<int>, columnLines);
        QFETCH(std::vector<int>, rowLines);
        QFETCH(Platform::TRect, droppedRight);
        QFETCH(Platform::TRect, droppedBelow);
        const Carrelix::TPreviewGeometry geometry =
            Carrelix::ComputePreviewGeometry(width, height, columns, rows, areaWidth, areaHeight);
        QCOMPARE(Describe(geometry.Picture), Describe(picture));
        QVERIFY(geometry.Grid.has_value());
        QCOMPARE(geometry.ColumnLines(), columnLines);
        QCOMPARE(geometry.RowLines(), rowLines);
        QCOMPARE(Describe(geometry.DroppedRight()), Describe(droppedRight));
        QCOMPARE(Describe(geometry.DroppedBelow()), Describe(droppedBelow));
    }

    // The pixels of no tile are drawn at least BandWidth (5) pixels across, over the last drawn
    // pixels of the picture when the true band is narrower (1005 x 803: 2 and 1 pixels; 8007 x
    // 6005 at 500 x 375: 7 and 5 picture pixels round to none), and as they are when wider.
    void droppedBandsShowAtLeastFivePixels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("areaWidth");
        QTest::addColumn<int>("areaHeight");
        QTest::addColumn<Platform::TRect>("bandRight");
        QTest::addColumn<Platform::TRect>("bandBelow");
        using Platform::Rect;
        QTest::newRow("1000 x 800: none") << 1000 << 800 << 500 << 400 << Rect(0, 0, 0, 0) << Rect(0, 0, 0, 0);
        QTest::newRow("1005 x 803: 2 and 1 pixels drawn")
            << 1005 << 803 << 500 << 400 << Rect(495, 0, 500, 400) << Rect(0, 395, 495, 400);
        // Picture at (0, 12) to (500, 387); the grid's edges round to the picture's.
        QTest::newRow("8007 x 6005: none drawn") << 8007 << 6005 << 500 << 400 << Rect(495, 12, 500, 387)
                                                 << Rect(0, 382, 495, 387);
        QTest::newRow("95 x 40: 20 pixels, no row") << 95 << 40 << 380 << 400 << Rect(360, 120, 380, 280)
                                                    << Rect(0, 0, 0, 0);
    }

    void droppedBandsShowAtLeastFivePixels()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, areaWidth);
        QFETCH(int, areaHeight);
        QFETCH(Platform::TRect, bandRight);
        QFETCH(Platform::TRect, bandBelow);
        const auto geometry = Carrelix::ComputePreviewGeometry(width, height, 10, 8, areaWidth, areaHeight);
        QCOMPARE(Describe(geometry.BandRight()), Describe(bandRight));
        QCOMPARE(Describe(geometry.BandBelow()), Describe(bandBelow));
    }

    // Where the preview goes beside the main window (823 x 351 centred, no frame as under Xvfb):
    // beside it with 320 pixels of room, else below it with 160, else smaller where there is
    // most room; never over the main window but on a screen it nearly fills; always on the screen.
    void previewNeverCoversTheMainWindow_data()
    {
        QTest::addColumn<Platform::TRect>("screen");
        QTest::addColumn<Platform::TRect>("main");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QSize>("client");
        using Platform::Rect;
        // 1920 x 1080: 540 pixels of room at the right; the preview keeps its 560 x 480 less
        // the frame's allowance.
        QTest::newRow("1920 x 1080") << Rect(0, 0, 1920, 1080) << Rect(548, 364, 1371, 715) << "right"
                                     << QSize(533, 480);
        // 1024 x 768: 100 pixels at each side, 209 below: below, 169 high.
        QTest::newRow("1024 x 768") << Rect(0, 0, 1024, 768) << Rect(100, 208, 923, 559) << "below"
                                    << QSize(560, 169);
        // A main window moved to the right edge: the room is at the left.
        QTest::newRow("1280 x 1024, main at the right") << Rect(0, 0, 1280, 1024) << Rect(457, 100, 1280, 451)
                                                        << "left" << QSize(441, 480);
        // 1280 x 720: 145 pixels below, 213 at the right: smaller, beside (213 x 480 against
        // 560 x 145 below).
        QTest::newRow("1280 x 720") << Rect(0, 0, 1280, 720) << Rect(228, 184, 1051, 535) << "right"
                                    << QSize(213, 480);
        // 1024 x 600: 85 pixels below and at the sides, too little: over the main window, at the
        // screen's right edge.
        QTest::newRow("1024 x 600") << Rect(0, 0, 1024, 600) << Rect(100, 124, 923, 475) << "over"
                                    << QSize(560, 480);
        // A panel at the top: the work area starts below it.
        QTest::newRow("1024 x 768 under a panel") << Rect(0, 32, 1024, 768) << Rect(100, 224, 923, 575) << "below"
                                                  << QSize(560, 153);
    }

    void previewNeverCoversTheMainWindow()
    {
        QFETCH(Platform::TRect, screen);
        QFETCH(Platform::TRect, main);
        QFETCH(QString, side);
        QFETCH(QSize, client);
        const Carrelix::TPreviewPlace place = Carrelix::PlacePreview(screen, main, 560, 480);
        QCOMPARE(QSize(place.ClientWidth, place.ClientHeight), client);
        // Its frame, with the allowance for a window manager's: 8 across, 32 down.
        const QRect frame(place.Left, place.Top, place.ClientWidth + 8, place.ClientHeight + 32);
        const QRect mainFrame(main.Left, main.Top, main.Right - main.Left, main.Bottom - main.Top);
        QVERIFY(QRect(screen.Left, screen.Top, screen.Right - screen.Left, screen.Bottom - screen.Top).contains(frame));
        if (side == QLatin1String("over")) {
            QCOMPARE(frame.right(), screen.Right - 1);
            return;
        }
        QVERIFY2(!frame.intersects(mainFrame), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y())
                                                              .arg(frame.width()).arg(frame.height())));
        if (side == QLatin1String("right"))
            QVERIFY(frame.left() >= mainFrame.right());
        else if (side == QLatin1String("left"))
            QVERIFY(frame.right() <= mainFrame.left());
        else
            QVERIFY(frame.top() >= mainFrame.bottom());
    }

    // The folder's caption fits the window: folders in the middle of a long path give way to
    // "…", its last part (RESULTAT) and the files stay; "ont été écrites" once written.
    void outputCaptionFitsItsWidth_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("caption");
        // Each character counts 1: the caption "Les cases seront écrites dans " is 30.
        QTest::newRow("fits") << "/home/anne/RESULTAT" << false << 80
                              << "Les cases seront écrites dans /home/anne/RESULTAT (1.png à 80.png)";
        QTest::newRow("written") << "/home/anne/RESULTAT" << true << 80
                                 << "Les cases ont été écrites dans /home/anne/RESULTAT (1.png à 80.png)";
        // 30 + "/home/…/bretagne" + "/RESULTAT" + " (1.png à 80.png)" = 72: with one folder less
        // at either end, no two fit.
        QTest::newRow("shortened") << "/home/anne/photos/vacances/été 2026/bretagne/RESULTAT" << false << 73
                                   << "Les cases seront écrites dans /home/…/bretagne/RESULTAT (1.png à 80.png)";
        QTest::newRow("two columns less") << "/home/anne/photos/vacances/été 2026/bretagne/RESULTAT" << false << 71
                                            << "Les cases seront écrites dans /home/anne/…/RESULTAT (1.png à 80.png)";
        QTest::newRow("nothing of the middle left") << "/home/anne/photos/RESULTAT" << true << 40
                                                    << "Les cases ont été écrites dans /…/RESULTAT (1.png à 80.png)";
    }

    void outputCaptionFitsItsWidth()
    {
        QFETCH(QString, folder);
        QFETCH(bool, written);
        QFETCH(int, width);
        QFETCH(QString, caption);
        const auto characters = [](const std::string& text) { return int(QString::fromStdString(text).size()); };
        QCOMPARE(Text(Carrelix::FitOutputCaption(folder.toStdString(), 80, written, width, characters)), caption);
    }

    // Tile k lies down the columns first: with 10 x 8, tile 2 is below tile 1 and tile 9 right
    // of it; the last tile sits in the bottom-right corner of the grid.
    void tilesAreNumberedColumnByColumn()
    {
        using Platform::Rect;
        const auto geometry = Carrelix::ComputePreviewGeometry(1000, 800, 10, 8, 500, 400);
        QCOMPARE(Describe(geometry.TileArea(1)), Describe(Rect(0, 0, 50, 50)));
        QCOMPARE(Describe(geometry.TileArea(2)), Describe(Rect(0, 50, 50, 100)));
        QCOMPARE(Describe(geometry.TileArea(9)), Describe(Rect(50, 0, 100, 50)));
        QCOMPARE(Describe(geometry.TileArea(80)), Describe(Rect(450, 350, 500, 400)));
        const auto odd = Carrelix::ComputePreviewGeometry(1005, 803, 10, 8, 500, 400);
        QCOMPARE(Describe(odd.TileArea(80)), Describe(Rect(448, 349, 498, 399)));
        const auto narrow = Carrelix::ComputePreviewGeometry(100, 100, 40, 1, 500, 500);
        QCOMPARE(Describe(narrow.TileArea(50)), Describe(Rect(490, 0, 500, 500)));
        // A number goes where it fits with a pixel of room: 2-pixel-wide tiles show none.
        QVERIFY(Carrelix::NumberFits(Rect(0, 0, 50, 50), 14, 13));
        QVERIFY(!Carrelix::NumberFits(Rect(0, 0, 15, 50), 14, 13));
        QVERIFY(!Carrelix::NumberFits(Rect(0, 0, 50, 12), 14, 13));
    }

    void captionsSayTheTileSizeAndWhatIsLeftOut_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("caption");
        QTest::newRow("1000 x 800") << 1000 << 800 << 10 << 8
                                    << "Cases de 100 × 100 pixels ; aucun pixel hors des cases";
        QTest::newRow("1005 x 803") << 1005 << 803 << 10 << 8
                                    << "Cases de 100 × 100 pixels ; 5 colonnes et 3 lignes de pixels hors des cases";
        QTest::newRow("95 x 40") << 95 << 40 << 10 << 8 << "Cases de 9 × 5 pixels ; 5 colonnes de pixels hors des cases";
        QTest::newRow("100 x 100, 40 x 1") << 100 << 100 << 40 << 1 << "Cases de 2 × 100 pixels ; aucun pixel hors des cases";
        QTest::newRow("101 x 100, 40 x 1") << 101 << 100 << 40 << 1
                                           << "Cases de 2 × 100 pixels ; 1 colonne de pixels hors des cases";
        QTest::newRow("32 x 33, 3 x 2") << 32 << 33 << 3 << 2
                                        << "Cases de 10 × 16 pixels ; 2 colonnes et 1 ligne de pixels hors des cases";
        QTest::newRow("100 x 103, 1 x 2") << 100 << 103 << 1 << 2 << "Cases de 100 × 51 pixels ; 1 ligne de pixels hors des cases";
        QTest::newRow("finer than the picture")
            << 5 << 40 << 10 << 8
            << "Erreur ! L'image (5 × 40 pixels) est trop petite pour 10 colonnes et 8 lignes : chaque case doit "
               "mesurer au moins 1 pixel de côté.";
    }

    void captionsSayTheTileSizeAndWhatIsLeftOut()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(QString, caption);
        const auto geometry = Carrelix::ComputePreviewGeometry(width, height, columns, rows, 400, 300);
        QCOMPARE(Text(geometry.Message), caption);
        QCOMPARE(geometry.Grid.has_value(), !caption.startsWith(QStringLiteral("Erreur")));
        if (!geometry.Grid)
            QVERIFY(geometry.ColumnLines().empty());
    }

    void outputCaptionGivesTheFullPath()
    {
        QCOMPARE(Text(Carrelix::OutputCaption("/home/anne/RESULTAT", 80)),
                 QStringLiteral("Les cases seront écrites dans /home/anne/RESULTAT (1.png à 80.png)"));
        QCOMPARE(Text(Carrelix::OutputCaption("/tmp/RESULTAT", 1)),
                 QStringLiteral("Les cases seront écrites dans /tmp/RESULTAT (1.png)"));
    }

    // After an open the preview stands beside the main window, not modal, and shows the picture
    // with the grid of the spin edits; the main window keeps the keyboard.
    void openShowsThePreviewBesideTheWindow()
    {
        TScratchCurrentDirectory folder;
        QVERIFY(!fForm->Preview().Visible());
        QCOMPARE(Open(PngSuiteFile("basn6a08.png")), QStringList{QStringLiteral("ctRGBA 8 bits")});
        Carrelix::TPreviewForm& preview = fForm->Preview();
        QVERIFY(preview.Visible());
        QCOMPARE(Text(preview.Caption()), QStringLiteral("Aperçu"));
        QVERIFY(!preview.Widget()->isModal());
        // Off the main window (the offscreen screen, 800 x 800, has room below it only).
        const auto frameOf = [](const Platform::TForm& form) {
            const Platform::TRect rect = form.FrameRect();
            return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
        };
        QVERIFY(!frameOf(preview).intersects(frameOf(*fForm)));
        QVERIFY(preview.Top() >= preview.WorkArea().Top);
        // 32 / 10 = 3 (30 covered), 32 / 8 = 4.
        QCOMPARE(Text(preview.Label1->Caption()), QStringLiteral("Cases de 3 × 4 pixels ; 2 colonnes de pixels hors des cases"));
        QCOMPARE(Text(preview.Label2->Caption()),
                 Text("Les cases seront écrites dans " + (folder.Path() / "RESULTAT").string() + " (1.png à 80.png)"));

        // The lines of the frame are where the geometry puts them, and only there on a row
        // through the middle of the picture.
        const Carrelix::TPreviewGeometry& geometry = preview.Geometry();
        const QImage frame = Frame();
        QCOMPARE(frame.size(), QSize(preview.PaintBox1->Width(), preview.PaintBox1->Height()));
        // A row between two of the grid's rows.
        const int middle = (geometry.RowLines()[3] + geometry.RowLines()[4]) / 2;
        QVERIFY(middle > geometry.RowLines()[3]);
        const std::vector<int> lines = geometry.ColumnLines();
        for (int x = geometry.Picture.Left; x < geometry.Picture.Right; ++x) {
            const bool line = std::find(lines.begin(), lines.end(), x) != lines.end();
            QVERIFY2(IsLine(frame.pixel(x, middle)) == line, qPrintable(QStringLiteral("column %1").arg(x)));
        }

        // Closed, it comes back with the next open.
        preview.Close();
        QVERIFY(!preview.Visible());
        Open(PngSuiteFile("basn0g08.png"));
        QVERIFY(preview.Visible());
    }

    // Typing and arrows in the spin edits redraw the grid at once; a grid finer than the
    // picture shows the cut's message and no line.
    void previewFollowsTheSpinEdits()
    {
        TScratchCurrentDirectory folder;
        // Grey: no pixel of the picture has the lines' colour.
        Open(PngSuiteFile("basn0g08.png"));
        Carrelix::TPreviewForm& preview = fForm->Preview();
        QSpinBox* columns = fForm->SpinEdit1->SpinBox();
        columns->setFocus();
        columns->selectAll();
        QTest::keyClicks(columns, QStringLiteral("4"));
        QCOMPARE(Text(preview.Label1->Caption()), QStringLiteral("Cases de 8 × 4 pixels ; aucun pixel hors des cases"));
        QCOMPARE(int(preview.Geometry().ColumnLines().size()), 5);
        QSpinBox* rows = fForm->SpinEdit2->SpinBox();
        rows->setFocus();
        QTest::keyClick(rows, Qt::Key_Up);
        // 32 / 9 = 3, and 32 / 3 = 10 rows of tiles written, covering 30: 2 rows left out.
        QCOMPARE(Text(preview.Label1->Caption()), QStringLiteral("Cases de 8 × 3 pixels ; 2 lignes de pixels hors des cases"));
        QCOMPARE(int(preview.Geometry().RowLines().size()), 11);
        QCOMPARE(Text(preview.Label2->Caption()),
                 Text("Les cases seront écrites dans " + (folder.Path() / "RESULTAT").string() + " (1.png à 40.png)"));

        fForm->SpinEdit1->SetValue(50);
        QCOMPARE(Text(preview.Label1->Caption()),
                 QStringLiteral("Erreur ! L'image (32 × 32 pixels) est trop petite pour 50 colonnes et 9 lignes : chaque "
                                "case doit mesurer au moins 1 pixel de côté."));
        const QImage frame = Frame();
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                QVERIFY(!IsLine(frame.pixel(x, y)));
        // The main window is as it was.
        QCOMPARE(fForm->Widget()->size(), QSize(823, 351));
        QCOMPARE(fForm->SpinEdit1->Widget()->geometry(), QRect(192, 176, 121, 22));
    }

    // During a cut each tile is tinted as its file is written; after it, all of them are, and the
    // caption says they have been written. The spin edits stay still during the cut (an arrow
    // pressed then changes nothing), so the grid shown after it is the one cut; a change of the
    // grid then clears the tints.
    void cutTintsEachTileAsItIsWritten()
    {
        TScratchCurrentDirectory folder;
        Open(PngSuiteFile("basn2c08.png"));
        fForm->SpinEdit1->SetValue(4);
        fForm->SpinEdit2->SetValue(2);
        Carrelix::TPreviewForm& preview = fForm->Preview();
        const auto centre = [&](int k) {
            const Platform::TRect tile = preview.Geometry().TileArea(k);
            return QPoint((tile.Left + tile.Right) / 2, (tile.Top + tile.Bottom) / 2);
        };
        const QImage before = Frame();
        std::vector<int> tintedWhenWritten;
        bool busyDuringTheCut = true;
        bool spinEditsStill = true;
        bool arrowPressed = false;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const std::string caption = fForm->Label5->Caption();
            if (caption.empty() || QApplication::activeModalWidget())
                return;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busyDuringTheCut = busyDuringTheCut && cursor && cursor->shape() == Qt::WaitCursor;
            spinEditsStill = spinEditsStill && !fForm->SpinEdit1->Enabled() && !fForm->SpinEdit2->Enabled();
            if (!arrowPressed) {
                arrowPressed = true;
                QTest::keyClick(fForm->SpinEdit1->SpinBox(), Qt::Key_Up);
            }
            const int k = std::stoi(caption);
            if (preview.Tinted(k) && (k == 8 || !preview.Tinted(k + 1))
                && (tintedWhenWritten.empty() || tintedWhenWritten.back() != k))
                tintedWhenWritten.push_back(k);
        });
        watcher.start();
        TBoxCloser closer;
        QTest::mouseClick(fForm->Button2->Widget(), Qt::LeftButton);
        watcher.stop();
        QCOMPARE(QStringList(closer.Texts().begin(), closer.Texts().end()), QStringList{QStringLiteral("Terminé !")});
        QVERIFY2(!tintedWhenWritten.empty(), "no tile was seen tinted during the cut");
        // The busy cursor shows while the tiles are written, and only then.
        QVERIFY(busyDuringTheCut);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QVERIFY(arrowPressed);
        QVERIFY(spinEditsStill);
        QCOMPARE(fForm->SpinEdit1->Value(), 4);
        QVERIFY(fForm->SpinEdit1->Enabled() && fForm->SpinEdit2->Enabled());
        QCOMPARE(int(preview.Geometry().ColumnLines().size()), 5);
        QCOMPARE(Text(preview.Label2->Caption()),
                 Text("Les cases ont été écrites dans " + (folder.Path() / "RESULTAT").string() + " (1.png à 8.png)"));
        const QImage after = Frame();
        for (int k = 1; k <= 8; ++k) {
            QVERIFY(preview.Tinted(k));
            const QRgb was = before.pixel(centre(k));
            const QRgb is = after.pixel(centre(k));
            // Half way to the tint colour (60, 200, 60).
            QVERIFY2(std::abs(qGreen(is) - (qGreen(was) + 200) / 2) <= 1 && std::abs(qRed(is) - (qRed(was) + 60) / 2) <= 1,
                     qPrintable(QStringLiteral("tile %1: %2 -> %3").arg(k).arg(was, 0, 16).arg(is, 0, 16)));
        }
        // The lines stay over the tints.
        for (const int x : preview.Geometry().ColumnLines())
            QVERIFY2(IsLine(after.pixel(x, centre(1).y())), qPrintable(QStringLiteral("line at %1").arg(x)));
        for (const int y : preview.Geometry().RowLines())
            QVERIFY2(IsLine(after.pixel(centre(1).x(), y)), qPrintable(QStringLiteral("line at %1").arg(y)));
        fForm->SpinEdit2->SetValue(4);
        QVERIFY(!preview.Tinted(1));
        QCOMPARE(Text(preview.Label2->Caption()),
                 Text("Les cases seront écrites dans " + (folder.Path() / "RESULTAT").string() + " (1.png à 16.png)"));
    }

    // In a narrow preview the captions stay inside it: the grid's wraps onto a second line (the
    // drawing gives it room), the folder's path is shortened in its middle.
    void captionsStayInsideANarrowPreview()
    {
        TScratchCurrentDirectory folder;
        const std::filesystem::path deep = folder.Path() / "un dossier aux noms longs" / "pour voir" / "si la légende"
                                           / "tient dans la fenêtre";
        std::filesystem::create_directories(deep);
        std::filesystem::current_path(deep);
        Open(PngSuiteFile("basn2c08.png"));
        fForm->SpinEdit1->SetValue(5);
        fForm->SpinEdit2->SetValue(3);
        Carrelix::TPreviewForm& preview = fForm->Preview();
        preview.SetClientWidth(330);
        preview.SetClientHeight(300);
        QCoreApplication::processEvents();
        const int inside = preview.ClientWidth() - 8;
        for (Platform::TLabel* label : {preview.Label1, preview.Label2}) {
            const QRect shown = label->Widget()->geometry();
            QVERIFY2(shown.right() < inside, qPrintable(QStringLiteral("%1: %2").arg(Text(label->Caption())).arg(shown.right())));
            QVERIFY(label->TextWidth(label->Caption()) <= inside - 8 || label == preview.Label1);
        }
        QCOMPARE(Text(preview.Label1->Caption()),
                 QStringLiteral("Cases de 6 × 10 pixels ; 2 colonnes et 2 lignes de pixels hors des cases"));
        QVERIFY(preview.Label1->Height() >= 2 * preview.Label2->Height());
        QVERIFY(preview.Label2->Top() >= preview.Label1->Top() + preview.Label1->Height());
        QVERIFY(preview.PaintBox1->Top() + preview.PaintBox1->Height() <= preview.Label1->Top());
        const QString caption = Text(preview.Label2->Caption());
        QVERIFY2(caption.startsWith(QStringLiteral("Les cases seront écrites dans /")) && caption.contains(QStringLiteral("…"))
                     && caption.endsWith(QStringLiteral("/RESULTAT (1.png à 15.png)")),
                 qPrintable(caption));
    }

    // The pixels of no tile are hatched, BandWidth pixels wide when the true band is narrower:
    // 1005 x 803 in the drawing leaves 5 columns and 3 rows of the picture, under 2 pixels.
    void droppedPixelsAreHatchedInTheFrame()
    {
        TScratchCurrentDirectory folder;
        const std::filesystem::path picture = folder.Path() / "blanche.png";
        {
            Imaging::TPngImage white(Imaging::COLOR_GRAYSCALE, 8, 1005, 803);
            for (int y = 0; y < 803; ++y)
                std::fill_n(white.Scanline(y), 1005, std::uint8_t(255));
            white.SaveToFile(picture);
        }
        Open(picture);
        fForm->SpinEdit1->SetValue(10);
        fForm->SpinEdit2->SetValue(8);
        Carrelix::TPreviewForm& preview = fForm->Preview();
        const Carrelix::TPreviewGeometry& geometry = preview.Geometry();
        const Platform::TRect band = geometry.BandRight();
        QCOMPARE(band.Right - band.Left, Carrelix::TPreviewGeometry::BandWidth);
        const QImage frame = Frame();
        // Across the band, on a row away from the grid's lines: black hatching and darkened
        // white, nothing left white; left of it the picture is white.
        const int y = (geometry.RowLines()[0] + geometry.RowLines()[1]) / 2;
        int black = 0, grey = 0;
        for (int x = band.Left; x < band.Right; ++x) {
            const QRgb pixel = frame.pixel(x, y);
            if (IsLine(pixel))
                continue;
            black += qGray(pixel) == 0;
            grey += qGray(pixel) > 100 && qGray(pixel) < 140;
        }
        QVERIFY2(black >= 1 && black + grey >= band.Right - band.Left - 1, qPrintable(QStringLiteral("%1 %2").arg(black).arg(grey)));
        QCOMPARE(qGray(frame.pixel(band.Left - 3, y)), 255);
        const Platform::TRect below = geometry.BandBelow();
        QCOMPARE(below.Bottom - below.Top, Carrelix::TPreviewGeometry::BandWidth);
        QVERIFY(qGray(frame.pixel(geometry.Picture.Left + 20, below.Top + 2)) < 140);
    }

    // Every colour type, bit depth and interlace of PngSuite is drawn: the picture area holds
    // the picture, not the window's background.
    void everyKindOfPictureIsDrawn_data()
    {
        QTest::addColumn<QString>("file");
        for (const auto& entry : std::filesystem::directory_iterator(PngSuiteFolder())) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".png" && (name.starts_with("bas") || name.starts_with("tb")
                                                       || name.starts_with("g0") || name.starts_with("s0")))
                QTest::newRow(name.c_str()) << QString::fromStdString(name);
        }
    }

    void everyKindOfPictureIsDrawn()
    {
        QFETCH(QString, file);
        Imaging::TPngImage reference;
        reference.LoadFromFile(PngSuiteFile(file.toStdString()));
        const QStringList boxes = Open(PngSuiteFile(file.toStdString()));
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.front().startsWith(QStringLiteral("ct")));
        Carrelix::TPreviewForm& preview = fForm->Preview();
        const Carrelix::TPreviewGeometry& geometry = preview.Geometry();
        QCOMPARE(geometry.PictureWidth, reference.Width());
        QCOMPARE(geometry.PictureHeight, reference.Height());
        QVERIFY(geometry.Picture.Right - geometry.Picture.Left > 0);
        // An opaque picture's pixel shows as it is, scaled: the centre of source pixel (x, y)
        // for a spot inside the first tile, away from the lines.
        const QImage frame = Frame();
        if (reference.TransparencyMode() == Imaging::TPNGTransparencyMode::ptmNone) {
            const int x = std::min(1, reference.Width() - 1), y = std::min(1, reference.Height() - 1);
            const int ax = geometry.ToAreaX(x) + (geometry.ToAreaX(x + 1) - geometry.ToAreaX(x)) / 2;
            const int ay = geometry.ToAreaY(y) + (geometry.ToAreaY(y + 1) - geometry.ToAreaY(y)) / 2;
            const Platform::TColor colour = reference.Pixels(x, y);
            QCOMPARE(QColor(frame.pixel(ax, ay)), QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
        }
    }

    // A picture 65535 pixels wide: the thumbnail comes from the pixel store in one scaled
    // drawing, without a copy of the picture.
    void widestPictureIsDrawn()
    {
        img = std::make_unique<Imaging::TPngImage>(Imaging::COLOR_RGBALPHA, 8, 65535, 40);
        for (int y = 0; y < 40; ++y)
            std::fill_n(img->AlphaScanline(y), 65535, std::uint8_t(255));
        Carrelix::TPreviewForm& preview = fForm->Preview();
        preview.SetGrid(100, 4);
        QElapsedTimer clock;
        clock.start();
        preview.ShowPicture(*img, *fForm);
        QVERIFY(clock.elapsed() < 10000);
        const Carrelix::TPreviewGeometry& geometry = preview.Geometry();
        QCOMPARE(geometry.Picture.Right - geometry.Picture.Left, preview.PaintBox1->Width());
        QCOMPARE(Text(preview.Label1->Caption()),
                 QStringLiteral("Cases de 655 × 10 pixels ; 35 colonnes de pixels hors des cases"));
        QCOMPARE(int(geometry.ColumnLines().size()), 101);
    }
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
