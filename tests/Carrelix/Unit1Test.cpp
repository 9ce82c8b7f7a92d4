// The real Carrelix window, headless: its layout, the open command with its report, and the cut.
#include "Carrelix/Unit1.h"
#include "Imaging/PNGImage/i18n/fr/PngMessages.h"
#include "Platform/Forms/QtBitmap.h"
#include "TileCutter/TileCutter.h"
#include "WindowSession.h"
#include "WindowTestSupport.h"

#include <QAbstractSpinBox>
#include <QDropEvent>
#include <QMimeData>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QtTest>

#include <QElapsedTimer>

#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <zlib.h>
#include <optional>

using namespace WindowTest;
using Platform::Application;

namespace {

QString ReadableName(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }
// QString::fromStdString reads the bytes as UTF-8, so literals such as "Découper" compare equal to
// the window's captions, and QCOMPARE prints both sides readably when they differ.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// Reads the whole file as raw bytes for byte-for-byte comparisons. A file that cannot be opened
// gives an empty string, because the iterator starts at its end.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode writes exactly the given bytes with no newline translation. The unnamed stream is
// destroyed at the end of the statement, which flushes and closes the file before the caller opens
// it.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// An 8-bit RGB PNG of width x height whose image data, a complete zlib stream, hold only the
// first half of the rows.
std::string HalfDecodedPng(int width, int height)
{
    // Each row is a filter byte of 0 (no filter) followed by width * 3 colour bytes. Only height /
    // 2 rows are made: 64 x 64 gives 32 rows of 1 + 192 = 193 bytes, 6176 bytes in all.
    std::string rows;
    for (int y = 0; y < height / 2; ++y) {
        rows += '\0';
        for (int x = 0; x < width * 3; ++x)
            rows += char((x * 7 + y * 13) & 0xFF);
    }
    uLongf size = compressBound(uLong(rows.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
              uLong(rows.size()), 6);
    packed.resize(size);
    // The IHDR body is two 4-byte big-endian dimensions followed by five more bytes. The length 5
    // is given explicitly because the literal contains zero bytes, which would otherwise end the
    // string early.
    const std::string header = BigEndian(std::uint32_t(width)) + BigEndian(std::uint32_t(height)) + std::string("\x08\x02\0\0\0", 5);
    // The header announces the full height while the single IDAT holds half the rows. The file
    // therefore passes the signature and header checks and fails only while the image data is
    // being decoded.
    return Png({Chunk("IHDR", header), Chunk("IDAT", packed), Chunk("IEND", "")});
}

} // namespace

// init() gives each test slot a fresh window through fForm, and cleanup() closes it, so no open or
// cut carries over into the next test. StartWith replaces fForm partway through a test.
class Unit1Test : public QObject, private TWindowSession {
    Q_OBJECT

private:
    // Runs the open command with file chosen in the dialog (nullopt: the user cancels);
    // gives the texts of the boxes it showed.
    QStringList Open(const std::optional<std::filesystem::path>& file)
    {
        return OpenThroughTheDialog(*fForm, file);
    }

    // Runs the cut command as a click on its button; gives the texts of the boxes it showed.
    QStringList Cut(int columns, int rows)
    {
        // The values are set before the click so that the cut reads this grid. Both spin edits
        // accept 1 to 100.
        fForm->SpinEdit1->SetValue(columns);
        fForm->SpinEdit2->SetValue(rows);
        // The closer must exist before the click so it catches every box the click leads to.
        // QTest::mouseClick returns only after the handler has returned, so the boxes, the tiles
        // and Label5 can be checked on the very next line.
        TBoxCloser closer;
        QTest::mouseClick(fForm->Button2->Widget(), Qt::LeftButton);
        return QStringList(closer.Texts().begin(), closer.Texts().end());
    }

    // Drags files onto the window and drops them, as a file manager does; gives whether the
    // window took the drag and the texts of the boxes the drop led to.
    std::pair<bool, QStringList> Drop(const std::vector<std::filesystem::path>& files)
    {
        // The mime data is a local that both events point at. It outlives them because the events
        // are locals declared after it.
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& file : files)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        data.setUrls(urls);
        // (400, 150) lies inside the 823 x 351 client area checked in hasTheWindowsLayout.
        const QPoint where(400, 150);
        // The window decides whether to take the drag from the enter event alone, and its accepted
        // flag is the first value returned.
        QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fForm->Widget(), &enter);
        const bool taken = enter.isAccepted();
        TBoxCloser closer;
        // The drop is sent even when the enter was refused. This lets
        // dropsAreRefusedWhileTheOpenCommandIsUnavailable check that a refused drag still changes
        // neither img nor the label.
        QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fForm->Widget(), &drop);
        // The open runs from the message loop after the drop.
        QTest::qWait(50);
        // Waits up to 500 x 10 ms = 5 s while a modal box is still up. The closer shuts each box,
        // so the loop ends as soon as none is left.
        for (int wait = 0; wait < 500 && QApplication::activeModalWidget(); ++wait)
            QTest::qWait(10);
        return {taken, QStringList(closer.Texts().begin(), closer.Texts().end())};
    }

    // A new window given file at start, as main does with its argument; gives the texts of the
    // boxes shown until the window is active and the open has run.
    QStringList StartWith(const std::filesystem::path& file)
    {
        // The old window is destroyed first, so only one TForm1 exists at a time. The new one is
        // owned through fForm, which cleanup() closes as usual.
        fForm.reset();
        fForm = std::make_unique<TForm1>();
        // The start file is set before Show, since the open runs only once the window is shown and
        // active.
        fForm->SetStartFile(file);
        TBoxCloser closer;
        fForm->Show();
        // If activation fails, the returned text matches no expected list, so the caller's
        // QCOMPARE fails and prints this reason.
        if (!QTest::qWaitForWindowActive(fForm->Widget()))
            return {QStringLiteral("window not activated")};
        // Waits up to 5 s for the first box, then 20 ms more to catch any box that follows it.
        for (int wait = 0; wait < 500 && closer.Texts().empty(); ++wait)
            QTest::qWait(10);
        QTest::qWait(20);
        return QStringList(closer.Texts().begin(), closer.Texts().end());
    }

    // The library's French signature message, built from its data pointer and explicit size, so no
    // terminating zero is needed.
    static QString HeaderError()
    {
        return QString::fromUtf8(Imaging::Messages::EPNGInvalidFileHeader.data(),
                                 qsizetype(Imaging::Messages::EPNGInvalidFileHeader.size()));
    }

private slots:
    // The platform application is initialised once for the whole run and finalised in
    // cleanupTestCase, after the last window has closed.
    void initTestCase() { Application->Initialize(); }

    void init() { QVERIFY(ShowNewWindow()); }
    void cleanup() { CloseWindow(); }

    void cleanupTestCase() { Application->Finalize(); }

    // The state of a freshly shown window, before any open.
    void startsWithCutButtonHiddenAndLabelsEmpty()
    {
        QVERIFY(!fForm->Button2->Visible());
        // This checks both the form's own visibility flag and what Qt reports for the underlying
        // widget.
        QVERIFY(!fForm->Button2->Widget()->isVisible());
        QVERIFY(fForm->Button1->Visible());
        QCOMPARE(Text(fForm->Label1->Caption()), QString());
        QCOMPARE(Text(fForm->Label5->Caption()), QString());
    }

    void hasTheWindowsLayout()
    {
        QCOMPARE(Text(fForm->Caption()), Text("Carrelix"));
        // The client size in pixels. The frame is not counted here; it only enters the centring
        // tolerance below.
        QCOMPARE(fForm->Widget()->size(), QSize(823, 351));
        QCOMPARE(fForm->Button1->Widget()->geometry(), QRect(32, 31, 145, 54));
        QCOMPARE(fForm->SpinEdit1->Widget()->geometry(), QRect(192, 176, 121, 22));
        QCOMPARE(fForm->SpinEdit2->Widget()->geometry(), QRect(189, 237, 121, 22));
        QCOMPARE(fForm->Button2->Widget()->geometry(), QRect(528, 176, 97, 65));
        QCOMPARE(fForm->Label1->Widget()->pos(), QPoint(48, 119));
        QCOMPARE(fForm->Label2->Widget()->pos(), QPoint(80, 179));
        QCOMPARE(fForm->Label3->Widget()->pos(), QPoint(80, 240));
        QCOMPARE(fForm->Label5->Widget()->pos(), QPoint(528, 264));
        QCOMPARE(fForm->Label4->Widget()->pos(), QPoint(24, 304));
        QCOMPARE(fForm->Label4->Width(), 735);
        // The description wraps inside the window.
        QVERIFY(fForm->Label4->Top() + fForm->Label4->Height() <= 351);

        QCOMPARE(Text(fForm->Button1->Caption()), Text("Ouvrir une image PNG"));
        QCOMPARE(Text(fForm->Button2->Caption()), Text("Découper"));
        QCOMPARE(Text(fForm->Label2->Caption()), Text("Nombre de colonnes"));
        QCOMPARE(Text(fForm->Label3->Caption()), Text("Nombre de lignes"));
        QCOMPARE(Text(fForm->Label4->Caption()),
                 QStringLiteral("Découpe une grande image PNG suivant une grille en petites images PNG qu'elle met dans "
                             "un dossier \"RESULTAT\" dans le même dossier que le programme"));
        QCOMPARE(Text(fForm->OpenPictureDialog1->Filter()), Text("Portable Network Graphics (*.png)|*.png"));

        QCOMPARE(fForm->SpinEdit1->MinValue(), 1);
        QCOMPARE(fForm->SpinEdit1->MaxValue(), 100);
        QCOMPARE(fForm->SpinEdit1->Value(), 10);
        QCOMPARE(fForm->SpinEdit2->MinValue(), 1);
        QCOMPARE(fForm->SpinEdit2->MaxValue(), 100);
        QCOMPARE(fForm->SpinEdit2->Value(), 8);

        // The form keeps the name Tahoma even where that font is absent. The fallback family is
        // checked only when Qt's font database has no Tahoma.
        QCOMPARE(Text(fForm->FontName()), Text("Tahoma"));
        QCOMPARE(fForm->Widget()->font().pixelSize(), 11);
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma")))
            QCOMPARE(fForm->Widget()->font().family(), QStringLiteral("DejaVu Sans Condensed"));
        // clBtnFace is resolved to a COLORREF, and its three components are pulled out to build
        // the QColor compared with the window background.
        const Platform::COLORREF face = Platform::ColorToRGB(Platform::clBtnFace);
        QCOMPARE(fForm->Widget()->palette().color(QPalette::Window),
                 QColor(Platform::GetRValue(face), Platform::GetGValue(face), Platform::GetBValue(face)));

        // Centred on the screen, give or take the window frame.
        const QRect screen = fForm->Widget()->screen()->availableGeometry();
        const QRect frame = fForm->Widget()->frameGeometry();
        const QPoint offset = fForm->Widget()->geometry().center() - screen.center();
        // The tolerance is the larger of the frame's extra width and extra height, plus one. For
        // example, a 825 x 381 frame around the 823 x 351 client area gives max(2, 30) + 1 = 31
        // pixels of allowed offset.
        const int tolerance = std::max(frame.width() - fForm->Widget()->width(), frame.height() - fForm->Widget()->height()) + 1;
        QVERIFY2(std::abs(offset.x()) <= tolerance && std::abs(offset.y()) <= tolerance,
                 qPrintable(QStringLiteral("window at %1,%2 %3x%4 on screen %5,%6 %7x%8")
                                .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                .arg(screen.x()).arg(screen.y()).arg(screen.width()).arg(screen.height())));
    }

    void tabOrderRunsThroughTheControls()
    {
        const std::vector<QWidget*> expected{fForm->Button1->Widget(), fForm->SpinEdit1->Widget(),
                                             fForm->SpinEdit2->Widget(), fForm->Button2->Widget()};
        std::vector<QWidget*> seen;
        QWidget* widget = fForm->Button1->Widget();
        // Walks the focus chain from Button1 for at most 50 steps. A control is recorded when the
        // widget is the control or lies inside it, as a spin edit's inner editor does, and it is
        // not recorded twice in a row. The hidden cut button still sits in the chain, so it is
        // expected last.
        for (int step = 0; step < 50 && seen.size() < expected.size(); ++step) {
            for (QWidget* control : expected)
                if ((widget == control || control->isAncestorOf(widget))
                    && (seen.empty() || seen.back() != control))
                    seen.push_back(control);
            widget = widget->nextInFocusChain();
        }
        QCOMPARE(seen, expected);

        // With the keyboard: the hidden cut button is skipped.
        fForm->Button1->Widget()->setFocus();
        // The key goes to whichever widget actually has focus, which for a spin edit is an inner
        // widget rather than the wrapper.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(fForm->SpinEdit1->Widget()->isAncestorOf(QApplication::focusWidget())
                || QApplication::focusWidget() == fForm->SpinEdit1->Widget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(fForm->SpinEdit2->Widget()->isAncestorOf(QApplication::focusWidget())
                || QApplication::focusWidget() == fForm->SpinEdit2->Widget());
    }

    void spinEditBringsValuesIntoRangeWhenLeft()
    {
        QSpinBox* spin = fForm->SpinEdit1->SpinBox();
        // Selects the whole field, erases it, then types, so the new text replaces the old value
        // instead of being appended to it.
        const auto type = [&](const QString& text) {
            spin->setFocus();
            spin->selectAll();
            QTest::keyClick(spin, Qt::Key_Backspace);
            QTest::keyClicks(spin, text);
        };
        // Moving focus to Button1 makes the spin box fix up its text on leaving, which is the
        // moment under test.
        const auto leave = [&] { fForm->Button1->Widget()->setFocus(); };

        type(QStringLiteral("250"));
        QCOMPARE(fForm->SpinEdit1->Value(), 100);   // read as the nearer limit while typing
        leave();
        QCOMPARE(Text(fForm->SpinEdit1->Text()), Text("100"));
        QCOMPARE(spin->value(), 100);

        // 0 is below the minimum, so on leaving the value and the text both become 1.
        type(QStringLiteral("0"));
        leave();
        QCOMPARE(fForm->SpinEdit1->Value(), 1);
        QCOMPARE(Text(fForm->SpinEdit1->Text()), Text("1"));

        type(QStringLiteral("42"));
        leave();
        QCOMPARE(fForm->SpinEdit1->Value(), 42);

        // The letters are not accepted, which leaves the field empty. An empty field reads as the
        // minimum, 1, not as the previous 42.
        type(QStringLiteral("abc"));
        QCOMPARE(fForm->SpinEdit1->Value(), 1);
        leave();
        QCOMPARE(Text(fForm->SpinEdit1->Text()), Text("1"));

        // An empty field left as it is also settles on 1.
        type(QString());
        leave();
        QCOMPARE(fForm->SpinEdit1->Value(), 1);
    }

    void spinEditArrowsStepWithinTheLimits()
    {
        // Starts from the default of 8: up gives 9, two downs give 7, and at the limits 100 and 1
        // an arrow changes nothing.
        QSpinBox* spin = fForm->SpinEdit2->SpinBox();
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(fForm->SpinEdit2->Value(), 9);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(fForm->SpinEdit2->Value(), 7);
        fForm->SpinEdit2->SetValue(100);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(fForm->SpinEdit2->Value(), 100);
        fForm->SpinEdit2->SetValue(1);
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(fForm->SpinEdit2->Value(), 1);
    }

    void openReportsColourTypeAndShowsPath_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        // Each row pairs a PngSuite file with the report box text, "ct" plus the colour type name,
        // then the bit depth and "bits".
        QTest::newRow("RGBA 8") << "basn6a08.png" << "ctRGBA 8 bits";
        QTest::newRow("grey 16") << "basn0g16.png" << "ctGrayscale 16 bits";
        QTest::newRow("palette 4") << "basn3p04.png" << "ctPalette 4 bits";
        QTest::newRow("grey alpha 8") << "basn4a08.png" << "ctGrayscaleAlpha 8 bits";
        QTest::newRow("RGB 16") << "basn2c16.png" << "ctRGB 16 bits";
        QTest::newRow("grey 2") << "basn0g02.png" << "ctGrayscale 2 bits";
    }

    void openReportsColourTypeAndShowsPath()
    {
        QFETCH(QString, file);
        QFETCH(QString, report);
        const std::filesystem::path path = PngSuiteFile(file.toStdString());
        const QStringList boxes = Open(path);
        QCOMPARE(boxes, QStringList{report});
        // After the dialog, the label shows the absolute form of the chosen path.
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(std::filesystem::absolute(path)));
        QVERIFY(fForm->Button2->Visible());
        // img holds the loaded picture; a header is present only after a successful load.
        QVERIFY(img->HeaderPresent());
        // The window coming back into focus after the box does not take the cut button away.
        QApplication::setActiveWindow(fForm->Widget());
        QVERIFY(fForm->Button2->Visible());
    }

    void cancellingTheDialogChangesNothing()
    {
        // A cancel before any open leaves the label empty, the cut button hidden and img without a
        // header.
        QCOMPARE(Open(std::nullopt), QStringList{});
        QCOMPARE(Text(fForm->Label1->Caption()), QString());
        QVERIFY(!fForm->Button2->Visible());
        QVERIFY(!img->HeaderPresent());

        const std::filesystem::path path = PngSuiteFile("basn6a08.png");
        // A cancel after a good open keeps that picture: basn6a08.png is 32 pixels wide with
        // alpha.
        Open(path);
        QCOMPARE(Open(std::nullopt), QStringList{});
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(path));
        QVERIFY(fForm->Button2->Visible());
        QCOMPARE(img->Width(), 32);
        QCOMPARE(int(img->Header().ColorType()), int(Imaging::COLOR_RGBALPHA));
    }

    void fileThatIsNoPngShowsTheHeaderError()
    {
        TScratchCurrentDirectory folder;
        const std::filesystem::path notPng = folder.Path() / "texte.png";
        // A text file with a .png name, so only its content makes the load fail.
        std::ofstream(notPng) << "Ceci n'est pas une image.\n";
        const QString expected = QString::fromUtf8(Imaging::Messages::EPNGInvalidFileHeader.data(),
                                                   qsizetype(Imaging::Messages::EPNGInvalidFileHeader.size()));

        QCOMPARE(Open(notPng), QStringList{expected});
        QCOMPARE(Text(fForm->Label1->Caption()), QString());
        QVERIFY(!fForm->Button2->Visible());

        const std::filesystem::path good = PngSuiteFile("basn3p04.png");
        Open(good);
        // The failed open leaves the picture opened before it: label and cut button unchanged.
        QCOMPARE(Open(notPng), QStringList{expected});
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(good));
        QVERIFY(fForm->Button2->Visible());
    }

    void fileGivenAtStartOpensAsFromTheDialog_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        QTest::newRow("RGBA 8") << "basn6a08.png" << "ctRGBA 8 bits";
        // Interlaced and 1 bit per palette entry, so the start path handles Adam7 too.
        QTest::newRow("palette 1, interlaced") << "basi3p01.png" << "ctPalette 1 bits";
        QTest::newRow("grey 16 with gamma") << "g10n0g16.png" << "ctGrayscale 16 bits";
    }

    void fileGivenAtStartOpensAsFromTheDialog()
    {
        QFETCH(QString, file);
        QFETCH(QString, report);
        const std::filesystem::path path = PngSuiteFile(file.toStdString());
        QCOMPARE(StartWith(path), QStringList{report});
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(path));
        QVERIFY(fForm->Button2->Visible());
        QVERIFY(img->HeaderPresent());
        // Back from the report box the cut button stays, and the file is not opened again.
        QApplication::setActiveWindow(fForm->Widget());
        QVERIFY(fForm->Button2->Visible());
        TBoxCloser closer;
        QTest::qWait(50);
        QVERIFY(closer.Texts().empty());
    }

    void relativeStartFileShowsItsFullPath()
    {
        const std::filesystem::path previous = std::filesystem::current_path();
        // The working folder is switched only for the StartWith call and restored on the very next
        // line, before any QCOMPARE could return early and leave the process in the PngSuite
        // folder.
        std::filesystem::current_path(PngSuiteFolder());
        const QStringList boxes = StartWith("basn0g04.png");
        std::filesystem::current_path(previous);
        QCOMPARE(boxes, QStringList{QStringLiteral("ctGrayscale 4 bits")});
        // The relative start name is shown as the full path into the PngSuite folder.
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(PngSuiteFile("basn0g04.png")));
    }

    void startFileThatIsNoPngShowsTheHeaderError()
    {
        TScratchCurrentDirectory folder;
        const std::filesystem::path notPng = folder.Path() / "texte.png";
        std::ofstream(notPng) << "Ceci n'est pas une image.\n";
        QCOMPARE(StartWith(notPng), QStringList{HeaderError()});
        QCOMPARE(Text(fForm->Label1->Caption()), QString());
        QVERIFY(!fForm->Button2->Visible());

        // A file that is not there: the platform's error, and the window stays usable.
        const QStringList missing = StartWith(folder.Path() / "absent.png");
        // Exactly one box, and it names the missing file.
        QCOMPARE(missing.size(), 1);
        QVERIFY(missing.front().contains(QStringLiteral("absent.png")));
        QVERIFY(!fForm->Button2->Visible());
        // The same window still opens a good file through the dialog after both failures.
        QCOMPARE(Open(PngSuiteFile("basn3p04.png")), QStringList{QStringLiteral("ctPalette 4 bits")});
        QVERIFY(fForm->Button2->Visible());
    }

    void droppedFileOpensAsFromTheDialog()
    {
        const std::filesystem::path path = PngSuiteFile("basn4a16.png");
        // basn4a16.png is grey with alpha at 16 bits, 32 pixels wide.
        const auto [taken, boxes] = Drop({path});
        QVERIFY(taken);
        QCOMPARE(boxes, QStringList{QStringLiteral("ctGrayscaleAlpha 16 bits")});
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(path));
        QVERIFY(fForm->Button2->Visible());
        QCOMPARE(img->Width(), 32);

        // Of several files the first is opened; the cut then works on it.
        TScratchCurrentDirectory folder;
        const auto [takenAgain, again] = Drop({PngSuiteFile("basn2c08.png"), PngSuiteFile("basn0g01.png")});
        QVERIFY(takenAgain);
        QCOMPARE(again, QStringList{QStringLiteral("ctRGB 8 bits")});
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(PngSuiteFile("basn2c08.png")));
        // 2 x 2 gives four tiles, so 4.png is the last one written.
        QCOMPARE(Cut(2, 2), QStringList{QStringLiteral("Terminé !")});
        QVERIFY(std::filesystem::is_regular_file(folder.Path() / "RESULTAT" / "4.png"));
    }

    void droppedFileThatIsNoPngShowsTheHeaderError()
    {
        TScratchCurrentDirectory folder;
        const std::filesystem::path good = PngSuiteFile("basn6a08.png");
        Open(good);
        // A .txt name is still taken as a drag; the content decides, and here it fails at the
        // signature.
        const std::filesystem::path notPng = folder.Path() / "notes.txt";
        std::ofstream(notPng) << "pas une image";
        const auto [taken, boxes] = Drop({notPng});
        QVERIFY(taken);
        QCOMPARE(boxes, QStringList{HeaderError()});
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(good));
        QVERIFY(fForm->Button2->Visible());
    }

    void dropsAreRefusedWhileTheOpenCommandIsUnavailable()
    {
        // Text without a file is not taken.
        QMimeData text;
        // Plain text without a URL, so the drag is refused at enter.
        text.setText(QStringLiteral("basn6a08.png"));
        QDragEnterEvent enter(QPoint(400, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fForm->Widget(), &enter);
        QVERIFY(!enter.isAccepted());

        // During a cut the open command is unavailable: a drop neither opens nor changes img.
        TScratchCurrentDirectory folder;
        Open(PngSuiteFile("basn6a08.png"));
        // The empty optional tells "no drop tried" apart from a drop that was refused.
        std::optional<std::pair<bool, QStringList>> dropDuringCut;
        QTimer dropper;
        dropper.setInterval(0);
        // The zero-interval timer fires each time the cut lets the event loop run. It drops only
        // once, only while Button1 is disabled (the cut is running) and only when no modal box is
        // up, so never during "Terminé !".
        QObject::connect(&dropper, &QTimer::timeout, [&] {
            if (dropDuringCut || fForm->Button1->Enabled() || QApplication::activeModalWidget())
                return;
            dropDuringCut = Drop({PngSuiteFile("basn0g16.png")});
        });
        dropper.start();
        QCOMPARE(Cut(10, 10), QStringList{QStringLiteral("Terminé !")});
        dropper.stop();
        // Without this check, a cut that never processed events would pass the assertions below
        // trivially.
        QVERIFY2(dropDuringCut.has_value(), "the cut let no message through");
        QVERIFY(!dropDuringCut->first);
        // Still basn6a08.png, 32 pixels wide with alpha.
        QCOMPARE(img->Width(), 32);
        QCOMPARE(int(img->Header().ColorType()), int(Imaging::COLOR_RGBALPHA));
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(PngSuiteFile("basn6a08.png")));

        // After the cut drops are taken again.
        QVERIFY(Drop({PngSuiteFile("basn0g16.png")}).first);
        QCOMPARE(int(img->Header().ColorType()), int(Imaging::COLOR_GRAYSCALE));
    }

    void cutWritesTheTilesAndSaysDone()
    {
        TScratchCurrentDirectory folder;
        Open(PngSuiteFile("basn6a08.png"));
        // 32 x 32 cut 4 x 2 gives eight tiles of 8 x 16.
        QCOMPARE(Cut(4, 2), QStringList{QStringLiteral("Terminé !")});
        QCOMPARE(Text(fForm->Label5->Caption()), Text("8/8"));
        QVERIFY(fForm->Button2->Visible());
        QVERIFY(fForm->Button1->Enabled());

        const std::filesystem::path results = folder.Path() / "RESULTAT";
        for (int k = 1; k <= 8; ++k)
            QVERIFY2(std::filesystem::is_regular_file(results / (std::to_string(k) + ".png")), std::to_string(k).c_str());
        // No tile beyond the grid's eight.
        QVERIFY(!std::filesystem::exists(results / "9.png"));

        // Tile 2 is the lower tile of the first column: source rows 16..31, columns 0..7.
        Imaging::TPngImage tile;
        tile.LoadFromFile(results / "2.png");
        QCOMPARE(tile.Width(), 8);
        QCOMPARE(tile.Height(), 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                // Both colour and alpha are compared. Numbering runs down each column before
                // moving right, which puts tile 2 under tile 1.
                QCOMPARE(tile.Pixels(x, y), img->Pixels(x, 16 + y));
                QCOMPARE(tile.AlphaScanline(y)[x], img->AlphaScanline(16 + y)[x]);
            }
    }

    // The cut's workers make the window's tiles byte for byte what one worker on the window's
    // thread wrote (the window's cut before it had workers): a photograph, a picture with
    // alpha, a palette picture.
    void cutOnWorkersWritesTheTilesOfOneWorker_data()
    {
        QTest::addColumn<QString>("file");
        // The photograph sits in a photos folder next to the PngSuite folder.
        QTest::newRow("photograph") << QString::fromStdString(
            (PngSuiteFolder().parent_path() / "photos" / "kodim23.png").string());
        QTest::newRow("RGBA") << QString::fromStdString(PngSuiteFile("basn6a08.png").string());
        QTest::newRow("palette") << QString::fromStdString(PngSuiteFile("basn3p04.png").string());
    }

    void cutOnWorkersWritesTheTilesOfOneWorker()
    {
        QFETCH(QString, file);
        TScratchCurrentDirectory folder;
        Open(file.toStdString());
        QCOMPARE(Cut(5, 3), QStringList{QStringLiteral("Terminé !")});
        QCOMPARE(Text(fForm->Label5->Caption()), Text("15/15"));
        // The reference cut uses one worker, the same img and the same 5 x 3 grid, and writes to
        // the folder un, apart from RESULTAT.
        TileCutter::TCutOptions oneWorker;
        oneWorker.Folder = folder.Path() / "un";
        oneWorker.Workers = 1;
        TileCutter::CutIntoTiles(*img, 5, 3, oneWorker, {});
        for (int k = 1; k <= 15; ++k) {
            const std::string name = std::to_string(k) + ".png";
            // A byte comparison, so the compressed encoding must match as well as the pixels.
            QVERIFY2(ReadFile(folder.Path() / "RESULTAT" / name) == ReadFile(oneWorker.Folder / name), name.c_str());
        }
        QVERIFY(!std::filesystem::exists(folder.Path() / "RESULTAT" / "16.png"));
    }

    void cutShowsProgressAndRefusesTheOpenCommand()
    {
        TScratchCurrentDirectory folder;
        Open(PngSuiteFile("basn6a08.png"));
        std::vector<std::string> progress;
        bool openRefused = true;
        QTimer watcher;
        watcher.setInterval(0);
        // Records each distinct Label5 caption seen while no box is up. openRefused stays true
        // only if Button1 was disabled at every recorded change.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const std::string caption = fForm->Label5->Caption();
            if (caption.empty() || QApplication::activeModalWidget())
                return;
            if (progress.empty() || progress.back() != caption) {
                progress.push_back(caption);
                openRefused = openRefused && !fForm->Button1->Enabled();
            }
        });
        watcher.start();
        // 32 / 10 = 3 pixels: the grid written is 10 x 10 tiles of 3 x 3.
        QCOMPARE(Cut(10, 10), QStringList{QStringLiteral("Terminé !")});
        watcher.stop();
        // At least two distinct captions prove the window repainted between tiles.
        QVERIFY2(progress.size() >= 2, "the window was not repainted during the cut");
        QVERIFY(openRefused);
        // The part from the slash gives the total, "1/100" becomes "/100", so even the first
        // update already counts all 100 tiles.
        QCOMPARE(Text(progress.front().substr(progress.front().find('/'))), Text("/100"));
        QCOMPARE(Text(fForm->Label5->Caption()), Text("100/100"));
        QVERIFY(fForm->Button1->Enabled());
        QVERIFY(std::filesystem::is_regular_file(folder.Path() / "RESULTAT" / "100.png"));
    }

    void cutOfAnEmptyImageSaysSo()
    {
        // Before any open the command is hidden; run as the button would, it says the image is
        // empty and creates nothing.
        TScratchCurrentDirectory folder;
        TBoxCloser closer;
        // Called directly with a null sender, because the hidden button cannot be clicked.
        fForm->Button2Click(nullptr);
        QCOMPARE(QStringList(closer.Texts().begin(), closer.Texts().end()), QStringList{QStringLiteral("Erreur ! Image vide !")});
        // After this refusal the button is shown, no RESULTAT folder exists and Label5 stays
        // empty.
        QVERIFY(fForm->Button2->Visible());
        QVERIFY(!std::filesystem::exists(folder.Path() / "RESULTAT"));
        QCOMPARE(Text(fForm->Label5->Caption()), QString());
    }

    // A load that fails, wherever it fails, leaves the picture opened before: the path label,
    // img and the preview keep it, and the cut then cuts it.
    void failedOpenKeepsThePreviousPicture_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a PNG") << "signature";
        QTest::newRow("header refused") << "header";
        QTest::newRow("image data stop half way") << "truncated";
        // For missing, no branch below writes a file, so abime.png does not exist.
        QTest::newRow("missing file") << "missing";
    }

    void failedOpenKeepsThePreviousPicture()
    {
        QFETCH(QString, kind);
        TScratchCurrentDirectory folder;
        const std::filesystem::path good = PngSuiteFile("basn2c08.png");
        QCOMPARE(Open(good), QStringList{QStringLiteral("ctRGB 8 bits")});
        // The preview's caption for the good picture, to prove the failed open leaves it
        // unchanged.
        const std::string previewCaption = fForm->Preview().Label1->Caption();
        const std::filesystem::path bad = folder.Path() / "abime.png";
        if (kind == "signature")
            std::ofstream(bad) << "rien";
        else if (kind == "header")
            // 4 x 2, 8-bit grey, compression method 1.
            WriteFile(bad, Png({Chunk("IHDR", std::string("\0\0\0\x04\0\0\0\x02\x08\0\x01\0\0", 13))}));
        else if (kind == "truncated")
            WriteFile(bad, HalfDecodedPng(64, 64));
        const QStringList boxes = Open(bad);
        QCOMPARE(boxes.size(), 1);
        // The one box is an error, not the report of a successful open.
        QVERIFY(boxes.front() != QStringLiteral("ctRGB 8 bits"));
        QCOMPARE(Text(fForm->Label1->Caption()), ReadableName(good));
        QVERIFY(fForm->Button2->Visible());
        // basn2c08.png is 32 x 32 RGB.
        QCOMPARE(img->Width(), 32);
        QCOMPARE(img->Height(), 32);
        QCOMPARE(int(img->Header().ColorType()), int(Imaging::COLOR_RGB));
        QCOMPARE(Text(fForm->Preview().Label1->Caption()), Text(previewCaption));

        // 32 x 32 cut 10 x 8: 80 tiles of 3 x 4 from basn2c08.png.
        QCOMPARE(Cut(10, 8), QStringList{QStringLiteral("Terminé !")});
        Imaging::TPngImage tile;
        tile.LoadFromFile(folder.Path() / "RESULTAT" / "80.png");
        // 32 / 10 = 3 pixels wide and 32 / 8 = 4 pixels high.
        QCOMPARE(tile.Width(), 3);
        QCOMPARE(tile.Height(), 4);
        // The source is read again from disk, not taken from img, so the tile is checked against
        // the file itself.
        Imaging::TPngImage source;
        source.LoadFromFile(good);
        // Tile 80: column 9, row 7, so source pixels from (27, 28).
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(tile.Pixels(x, y), source.Pixels(27 + x, 28 + y));
    }

    // What is not a regular file is refused at once with a French message, not waited on.
    void onlyRegularFilesAreOpened()
    {
        TScratchCurrentDirectory folder;
        Open(PngSuiteFile("basn6a08.png"));
        const std::filesystem::path fifo = folder.Path() / "tube.png";
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        const QStringList boxes = Open(fifo);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.front().contains(QStringLiteral("pas un fichier ordinaire")), qPrintable(boxes.front()));
        // The message names the refused file.
        QVERIFY(boxes.front().contains(QStringLiteral("tube.png")));
        // Given at start and dropped, the same.
        QVERIFY(StartWith(fifo).front().contains(QStringLiteral("pas un fichier ordinaire")));
        // A folder given to the open gets a message containing "dossier".
        const QStringList folderBoxes = Open(folder.Path());
        QCOMPARE(folderBoxes.size(), 1);
        QVERIFY(folderBoxes.front().contains(QStringLiteral("dossier")));
        // StartWith made a new window whose opens have all failed, so no picture is loaded and the
        // cut button stays hidden.
        QVERIFY(!fForm->Button2->Visible());
        QCOMPARE(Open(PngSuiteFile("basn0g08.png")), QStringList{QStringLiteral("ctGrayscale 8 bits")});
    }

    // The cut refuses, before it writes anything, when the picture opened is one of the files
    // it would write: by its own name, a hard link, a symbolic link, or a linked folder.
    void cutRefusesToWriteOverThePicture_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("tile");
        // Each row names the tile whose file would be the picture in a 2 x 2 cut.
        QTest::newRow("the picture is RESULTAT/3.png") << "itself" << 3;
        QTest::newRow("a hard link as RESULTAT/2.png") << "hard" << 2;
        QTest::newRow("a symbolic link as RESULTAT/4.png") << "symbolic" << 4;
        QTest::newRow("RESULTAT links to the picture's folder") << "folder" << 1;
    }

    void cutRefusesToWriteOverThePicture()
    {
        QFETCH(QString, how);
        QFETCH(int, tile);
        TScratchCurrentDirectory folder;
        const std::filesystem::path results = folder.Path() / "RESULTAT";
        std::filesystem::path picture;
        if (how == "itself") {
            // The picture itself is RESULTAT/3.png, inside the 1 to 4 range of a 2 x 2 grid.
            std::filesystem::create_directory(results);
            picture = results / "3.png";
            std::filesystem::copy_file(PngSuiteFile("basn6a08.png"), picture);
        } else if (how == "folder") {
            std::filesystem::create_directory(folder.Path() / "photos");
            picture = folder.Path() / "photos" / "1.png";
            std::filesystem::copy_file(PngSuiteFile("basn6a08.png"), picture);
            // RESULTAT is a link to the photos folder, so tile 1 would land on photos/1.png.
            std::filesystem::create_directory_symlink(folder.Path() / "photos", results);
        } else {
            std::filesystem::create_directory(results);
            picture = folder.Path() / "photo.png";
            std::filesystem::copy_file(PngSuiteFile("basn6a08.png"), picture);
            const std::filesystem::path link = results / (std::to_string(tile) + ".png");
            if (how == "hard")
                std::filesystem::create_hard_link(picture, link);
            else
                std::filesystem::create_symlink(picture, link);
        }
        // The picture's bytes before the cut, to prove nothing overwrote them.
        const std::string before = ReadFile(picture);
        Open(picture);
        const QStringList boxes = Cut(2, 2);
        QCOMPARE(boxes.size(), 1);
        // The space after the number stops "case 1" from matching "case 12".
        QVERIFY2(boxes.front().contains(QStringLiteral("serait remplacée par la case %1 ").arg(tile)), qPrintable(boxes.front()));
        QCOMPARE(ReadFile(picture), before);
        // No other tile was created. The tile named by the row already exists as the picture or
        // the link, and in the folder case 1.png is the picture.
        for (int k = 1; k <= 4; ++k)
            if (k != tile && !(how == "folder" && k == 1))
                QVERIFY(!std::filesystem::exists(results / (std::to_string(k) + ".png")));
        QVERIFY(fForm->Button2->Visible());
        QCOMPARE(Text(fForm->Label5->Caption()), QString());

        // A picture in the folder under a number the grid does not reach is no obstacle.
        if (how == "itself")
            QCOMPARE(Cut(1, 2), QStringList{QStringLiteral("Terminé !")});
    }

    // Closing the window during a cut stops it after the tile being written and ends the
    // message loop (the program): the tiles written stay, "Terminé !" is not shown.
    void closingDuringACutStopsItAndEndsTheProgram()
    {
        TScratchCurrentDirectory folder;
        const std::filesystem::path picture = folder.Path() / "grand.png";
        {
            // 200 x 200 cut 100 x 100 gives 10000 tiles of 2 x 2, a cut long enough to be closed
            // while it runs.
            Imaging::TPngImage big(Imaging::COLOR_RGB, 8, 200, 200);
            big.SaveToFile(picture);
        }
        Open(picture);
        fForm->SpinEdit1->SetValue(100);
        fForm->SpinEdit2->SetValue(100);
        TBoxCloser closer;
        bool closed = false;
        QTimer watcher;
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // Closes once, as soon as Label5 reports the third tile.
            if (!closed && fForm->Label5->Caption().starts_with("3/")) {
                closed = true;
                fForm->Widget()->close();
            }
        });
        watcher.start();
        // The click is queued so it runs inside the exec below, whose loop the close must end.
        QTimer::singleShot(0, [&] { fForm->Button2->Click(); });
        // Should the loop not end, this ends it with another code.
        QTimer::singleShot(60000, [] { QCoreApplication::exit(99); });
        const int code = QApplication::exec();
        watcher.stop();
        // 0 is the code of a normal quit. 99 would mean the guard timer ended the loop.
        QCOMPARE(code, 0);
        QVERIFY(closed);
        QVERIFY(!fForm->Widget()->isVisible());
        QVERIFY(!fForm->Preview().Visible());
        QVERIFY(closer.Texts().empty());
        int written = 0;
        // Every file written is a PNG, at least three were written, and fewer than all 10000.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path() / "RESULTAT")) {
            QVERIFY2(entry.path().extension() == ".png", entry.path().c_str());
            ++written;
        }
        QVERIFY(written >= 3);
        QVERIFY2(written < 10000, "the cut went on after the window closed");
        // The written tiles are exactly 1 to written, with no gap in the numbering.
        for (int k = 1; k <= written; ++k)
            QVERIFY(std::filesystem::is_regular_file(folder.Path() / "RESULTAT" / (std::to_string(k) + ".png")));
    }

    void tooSmallTilesAreRefusedWithoutFolder()
    {
        TScratchCurrentDirectory folder;
        Open(PngSuiteFile("basn6a08.png"));
        // The expected text comes from TileCutter's own builder: 32 pixels over 50 columns gives
        // tiles less than one pixel wide.
        const QString expected = QString::fromStdString(TileCutter::Messages::TileTooSmall(32, 32, 50, 8));
        QCOMPARE(Cut(50, 8), QStringList{expected});
        QVERIFY(!std::filesystem::exists(folder.Path() / "RESULTAT"));
        QVERIFY(fForm->Button2->Visible());
        QCOMPARE(Text(fForm->Label5->Caption()), QString());
    }

    void failedCutGoesToTheErrorHandler()
    {
        TScratchCurrentDirectory folder;
        // A file takes the folder's name, so no tile can be written.
        std::ofstream(folder.Path() / "RESULTAT") << "occupé";
        Open(PngSuiteFile("basn6a08.png"));
        fForm->SpinEdit1->SetValue(2);
        fForm->SpinEdit2->SetValue(2);
        TBoxCloser closer;
        QTest::mouseClick(fForm->Button2->Widget(), Qt::LeftButton);
        QCOMPARE(closer.Texts().size(), std::size_t(1));
        QVERIFY(closer.Last().contains(QStringLiteral("RESULTAT")));
        // The error handler's box shows the critical icon; afterwards the button is hidden and the
        // open command is enabled again.
        QCOMPARE(closer.Icons().front(), QMessageBox::Critical);
        QVERIFY(!fForm->Button2->Visible());
        QCOMPARE(Text(fForm->Label5->Caption()), QString());
        QVERIFY(fForm->Button1->Enabled());
    }

    void activationFromOutsideHidesTheCutButton()
    {
        Open(PngSuiteFile("basn6a08.png"));
        // Back from the report box: the button stays.
        QApplication::setActiveWindow(fForm->Widget());
        QVERIFY(fForm->Button2->Visible());
        // What Qt does when the user goes to another program and comes back.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(fForm->Widget());
        QVERIFY(!fForm->Button2->Visible());
    }

    void colorTypeAsStringNamesEveryColourType()
    {
        // 0, 2, 3, 4 and 6 are the PNG colour types; 1 and 7 are not, and both give "Unknown".
        QCOMPARE(Text(ColorTypeAsString(0, 8)), Text("ctGrayscale 8 bits"));
        QCOMPARE(Text(ColorTypeAsString(2, 16)), Text("ctRGB 16 bits"));
        QCOMPARE(Text(ColorTypeAsString(3, 1)), Text("ctPalette 1 bits"));
        QCOMPARE(Text(ColorTypeAsString(4, 16)), Text("ctGrayscaleAlpha 16 bits"));
        QCOMPARE(Text(ColorTypeAsString(6, 8)), Text("ctRGBA 8 bits"));
        QCOMPARE(Text(ColorTypeAsString(1, 8)), Text("Unknown"));
        QCOMPARE(Text(ColorTypeAsString(7, 8)), Text("Unknown"));
    }

    void programIconComesFromItsResource()
    {
        Imaging::TPngImage icon;
        // The icon is loaded from the program's own resource under the name CARRELIX_ICON.
        icon.LoadFromResourceName(Platform::HInstance(), "CARRELIX_ICON");
        Platform::TBitmap bitmap;
        bitmap.Assign(&icon);
        const QImage image = Platform::BitmapToQImage(bitmap);
        QCOMPARE(image.size(), QSize(32, 32));
        // The corner is fully transparent and (5, 5) is opaque, so the conversion keeps alpha.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(5, 5)), 255);
        const Platform::TColor colour = icon.Pixels(5, 5);
        // TColor holds red in the low byte, then green, then blue. For 0x00336699: red 0x99, green
        // 0x66, blue 0x33.
        QCOMPARE(image.pixel(5, 5), qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    }
};

// QTEST_MAIN supplies main, which creates the application and runs every private slot. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(Unit1Test)
#include "Unit1Test.moc"
