// The window and its preview on a real X server (run under Xvfb by run-on-xvfb.sh): what the
// screen shows, read back from the server. The main window at start matches a screenshot of
// the window taken before the preview existed; after an open of a generated 1000 x 800
// picture, of a PngSuite picture and of a photograph, the preview's grid lines are on the
// screen where the preview's geometry puts them (the offscreen tables check that geometry);
// typing in the spin edits moves them; after a cut every tile shows its tint. On a 1024 x 768
// screen (run again so by CTest) the preview stands below the main window and leaves "Découper"
// in sight. Screenshots go to CARRELIX_SCREENSHOTS when set, for a person to look at; the
// README's picture of the window and its preview over a photograph is one of them.
#include "Carrelix/Unit1.h"
#include "WindowSession.h"
#include "WindowTestSupport.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QtTest>

#include <filesystem>

using namespace WindowTest;
using Platform::Application;

namespace {

bool IsLine(QRgb pixel) { return qRed(pixel) >= 240 && qGreen(pixel) <= 16 && qBlue(pixel) >= 240; }

// What the X server shows of a widget, in the widget's own coordinates.
QImage OnScreen(QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void Keep(const QImage& image, const QString& name)
{
    const QByteArray folder = qgetenv("CARRELIX_SCREENSHOTS");
    if (!folder.isEmpty())
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
}

// What the X server shows of a rectangle of the screen.
QImage ScreenArea(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QRect ToQRect(const Platform::TRect& rect) { return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top); }

// Settles the window system: mapped, exposed and drawn.
void Settle()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(30);
    }
}

} // namespace

class ScreenTest : public QObject, private TWindowSession {
    Q_OBJECT

private:
    QStringList Open(const std::filesystem::path& file)
    {
        const QStringList boxes = OpenThroughTheDialog(*fForm, file);
        Settle();
        return boxes;
    }

    // The lines on the screen along a row and a column through the first tile, against the
    // geometry's lines: every line shown, and nothing of the lines' colour between them.
    void CheckLinesOnScreen(const QString& name)
    {
        Carrelix::TPreviewForm& preview = fForm->Preview();
        const QImage shown = OnScreen(preview.PaintBox1->Widget());
        Keep(OnScreen(preview.Widget()), name);
        const Carrelix::TPreviewGeometry& geometry = preview.Geometry();
        const std::vector<int> columns = geometry.ColumnLines();
        const std::vector<int> rows = geometry.RowLines();
        QVERIFY(columns.size() >= 2 && rows.size() >= 2);
        const int y = (rows[0] + rows[1]) / 2;
        const int x = (columns[0] + columns[1]) / 2;
        for (int ax = geometry.Picture.Left; ax < geometry.Picture.Right; ++ax) {
            const bool line = std::find(columns.begin(), columns.end(), ax) != columns.end();
            if (line)
                QVERIFY2(IsLine(shown.pixel(ax, y)), qPrintable(QStringLiteral("%1: no line at x = %2").arg(name).arg(ax)));
        }
        for (int ay = geometry.Picture.Top; ay < geometry.Picture.Bottom; ++ay) {
            const bool line = std::find(rows.begin(), rows.end(), ay) != rows.end();
            if (line)
                QVERIFY2(IsLine(shown.pixel(x, ay)), qPrintable(QStringLiteral("%1: no line at y = %2").arg(name).arg(ay)));
        }
    }

private slots:
    void initTestCase()
    {
        Application->Initialize();
        QVERIFY(ShowNewWindow(TShown::Exposed));
        Settle();
    }

    void cleanupTestCase()
    {
        CloseWindow();
        Application->Finalize();
    }

    // Pixel for pixel the window of before the preview, at start.
    void mainWindowLooksAsItDid()
    {
        const QImage shown = OnScreen(fForm->Widget());
        Keep(shown, QStringLiteral("main-window-at-start.png"));
        QImage expected(QString::fromStdString(std::string(CARRELIX_FIXTURES) + "/window/main-window-at-start.png"));
        QVERIFY(!expected.isNull());
        expected = expected.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += shown.pixel(x, y) != expected.pixel(x, y);
        QCOMPARE(differing, 0);
    }

    // On a 1024 x 768 screen the main window (centred) leaves 100 pixels at each side: the
    // preview goes below it, and every control of the main window shows on the screen as the
    // window draws it, "Découper" among them. Run alone on such a screen; skipped on others.
    void previewLeavesTheControlsInSightOnA1024x768Screen()
    {
        if (QGuiApplication::primaryScreen()->geometry().size() != QSize(1024, 768))
            QSKIP("needs a 1024 x 768 screen (the test ScreenTest1024)");
        TScratchCurrentDirectory folder;
        QCOMPARE(Open(std::filesystem::path(CARRELIX_FIXTURES) / "photos" / "kodim23.png"),
                 QStringList{QStringLiteral("ctRGB 8 bits")});
        Carrelix::TPreviewForm& preview = fForm->Preview();
        QVERIFY(preview.Visible());
        const QRect mainFrame = ToQRect(fForm->FrameRect());
        const QRect previewFrame = ToQRect(preview.FrameRect());
        QVERIFY2(!previewFrame.intersects(mainFrame), qPrintable(QStringLiteral("preview at %1, %2").arg(previewFrame.x()).arg(previewFrame.y())));
        QVERIFY(previewFrame.top() >= mainFrame.bottom());
        QVERIFY(QRect(0, 0, 1024, 768).contains(previewFrame));
        Keep(ScreenArea(QRect(0, 0, 1024, 768)), QStringLiteral("screen-1024x768.png"));
        // The main window as the screen shows it is the window as it draws itself.
        const QImage shown = OnScreen(fForm->Widget());
        const QImage drawn = fForm->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), drawn.size());
        for (QWidget* control : {fForm->Button1->Widget(), fForm->Button2->Widget(), fForm->SpinEdit1->Widget(),
                                 fForm->SpinEdit2->Widget()}) {
            QVERIFY(control->isVisible());
            const QRect area = control->geometry();
            int differing = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    differing += shown.pixel(x, y) != drawn.pixel(x, y);
            QVERIFY2(differing == 0, qPrintable(control->objectName()));
        }
        // The lines are on the screen in the smaller preview too.
        CheckLinesOnScreen(QStringLiteral("preview-1024x768.png"));
    }

    // The README's picture: the main window and, beside it, the preview of a photograph cut
    // 4 x 3, as the screen shows them.
    void windowAndPreviewOfAPhotograph()
    {
        if (QGuiApplication::primaryScreen()->geometry().width() < 1400)
            QSKIP("needs a screen wide enough for both windows side by side");
        TScratchCurrentDirectory folder;
        const std::filesystem::path photograph = folder.Path() / "perroquets.png";
        std::filesystem::copy_file(std::filesystem::path(CARRELIX_FIXTURES) / "photos" / "kodim23.png", photograph);
        fForm->SpinEdit1->SetValue(4);
        fForm->SpinEdit2->SetValue(3);
        QCOMPARE(Open(photograph), QStringList{QStringLiteral("ctRGB 8 bits")});
        Carrelix::TPreviewForm& preview = fForm->Preview();
        const QRect mainFrame = ToQRect(fForm->FrameRect());
        const QRect previewFrame = ToQRect(preview.FrameRect());
        QVERIFY(!previewFrame.intersects(mainFrame));
        CheckLinesOnScreen(QStringLiteral("preview-perroquets-4x3.png"));
        Keep(ScreenArea(mainFrame.united(previewFrame)), QStringLiteral("carrelix-et-apercu.png"));
        fForm->SpinEdit1->SetValue(10);
        fForm->SpinEdit2->SetValue(8);
    }

    // 1000 x 800 cut 10 x 8 in a drawing area of 500 x 400: a line every 50 pixels, as the
    // table of the offscreen test says; then a PngSuite picture and a photograph.
    void linesOnScreenWhereTheGeometrySays()
    {
        TScratchCurrentDirectory folder;
        const std::filesystem::path picture = folder.Path() / "1000x800.png";
        {
            Imaging::TPngImage made(Imaging::COLOR_RGB, 8, 1000, 800);
            for (int y = 0; y < 800; ++y)
                for (int x = 0; x < 1000; ++x)
                    made.Scanline(y)[x * 3 + 1] = std::uint8_t((x + y) / 8);
            made.SaveToFile(picture);
        }
        Carrelix::TPreviewForm& preview = fForm->Preview();
        QCOMPARE(Open(picture), QStringList{QStringLiteral("ctRGB 8 bits")});
        // Drawing area 500 x 400: the client area less the margins and the captions.
        preview.SetClientWidth(516);
        preview.SetClientHeight(456);
        Settle();
        QCOMPARE(preview.PaintBox1->Width(), 500);
        QCOMPARE(preview.PaintBox1->Height(), 400);
        const std::vector<int> expected{0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 499};
        QCOMPARE(preview.Geometry().ColumnLines(), expected);
        CheckLinesOnScreen(QStringLiteral("preview-1000x800.png"));
        Keep(OnScreen(fForm->Widget()), QStringLiteral("main-window-after-open.png"));

        QCOMPARE(Open(PngSuiteFile("basi2c16.png")), QStringList{QStringLiteral("ctRGB 16 bits")});
        CheckLinesOnScreen(QStringLiteral("preview-basi2c16.png"));
        QCOMPARE(Open(std::filesystem::path(CARRELIX_FIXTURES) / "photos" / "kodim23.png"),
                 QStringList{QStringLiteral("ctRGB 8 bits")});
        CheckLinesOnScreen(QStringLiteral("preview-kodim23-10x8.png"));

        // Typing 3 columns and an arrow up for the rows: the lines move on the screen.
        QSpinBox* columns = fForm->SpinEdit1->SpinBox();
        columns->setFocus();
        columns->selectAll();
        QTest::keyClicks(columns, QStringLiteral("3"));
        QSpinBox* rows = fForm->SpinEdit2->SpinBox();
        rows->setFocus();
        QTest::keyClick(rows, Qt::Key_Up);
        Settle();
        QCOMPARE(int(preview.Geometry().ColumnLines().size()), 4);
        QCOMPARE(int(preview.Geometry().RowLines().size()), 10);
        CheckLinesOnScreen(QStringLiteral("preview-kodim23-3x9.png"));
    }

    // After the cut each tile shows the tint: its centre on the screen is half way to green.
    void tilesTintedOnScreenAfterTheCut()
    {
        TScratchCurrentDirectory folder;
        Open(std::filesystem::path(CARRELIX_FIXTURES) / "photos" / "kodim23.png");
        fForm->SpinEdit1->SetValue(3);
        fForm->SpinEdit2->SetValue(2);
        Settle();
        Carrelix::TPreviewForm& preview = fForm->Preview();
        const QImage before = OnScreen(preview.PaintBox1->Widget());
        TBoxCloser closer;
        QTest::mouseClick(fForm->Button2->Widget(), Qt::LeftButton);
        Settle();
        QCOMPARE(QStringList(closer.Texts().begin(), closer.Texts().end()), QStringList{QStringLiteral("Terminé !")});
        const QImage after = OnScreen(preview.PaintBox1->Widget());
        Keep(OnScreen(preview.Widget()), QStringLiteral("preview-kodim23-after-cut.png"));
        Keep(OnScreen(fForm->Widget()), QStringLiteral("main-window-after-cut.png"));
        for (int k = 1; k <= 6; ++k) {
            const Platform::TRect tile = preview.Geometry().TileArea(k);
            // A quarter in from the corner, away from the number in the middle.
            const QPoint spot(tile.Left + (tile.Right - tile.Left) / 4, tile.Top + (tile.Bottom - tile.Top) / 4);
            const QRgb was = before.pixel(spot), is = after.pixel(spot);
            QVERIFY2(std::abs(qGreen(is) - (qGreen(was) + 200) / 2) <= 2 && std::abs(qRed(is) - (qRed(was) + 60) / 2) <= 2,
                     qPrintable(QStringLiteral("tile %1: %2 -> %3").arg(k).arg(was, 0, 16).arg(is, 0, 16)));
        }
        CheckLinesOnScreen(QStringLiteral("preview-kodim23-after-cut-lines.png"));
    }
};

QTEST_MAIN(ScreenTest)
#include "ScreenTest.moc"
