// The forms stand-in on its own: filters, translations, activation, errors of event handlers,
// bitmaps and Qt images, the system clipboard, and the open dialog's picture preview.
#include "Imaging/PNGImage/PngImage.h"
#include "Platform/Clipbrd.h"
#include "Platform/Forms/Dialogs.h"
#include "Platform/Forms/ExtDlgs.h"
#include "Platform/Forms/Forms.h"
#include "Platform/Forms/PicturePreview.h"
#include "Platform/Forms/QtBitmap.h"
#include "Platform/Forms/StdCtrls.h"
#include "WindowTestSupport.h"

#include <QClipboard>
#include <QAbstractProxyModel>
#include <QDateTime>
#include <QFile>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include <QElapsedTimer>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

using namespace Platform;
using namespace WindowTest;

namespace {

// TColor keeps red in its lowest byte, green in the next byte and blue in the third. For example,
// RGB(1, 2, 3) unpacks back to QColor(1, 2, 3).
QColor ToQColor(TColor colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

// One channel of a pixel of alpha a drawn over the background channel d.
int Blend(int d, int s, int a)
{
    // Alpha 0 and 255 return the exact background or the exact source with no arithmetic.
    // Otherwise the weighted sum is rounded to nearest by adding 127 before dividing. For example,
    // d = 255, s = 0, a = 128 gives (32385 + 127) / 255 = 127. The dialog test compares pixels
    // exactly, so this rounding must agree with what the preview draws.
    if (a == 0)
        return d;
    if (a == 255)
        return s;
    return (d * (255 - a) + s * a + 127) / 255;
}

// A valid black 8-bit grey PNG of width x height, its rows deflated as they are made.
std::string BlackGreyPng(int width, int height)
{
    // The stream is zero-initialized so zlib uses its default allocator. Level 1 keeps compression
    // fast. Each row is deflated as soon as it is fed in, so an 8000-by-8000 picture never needs
    // its raw rows in memory all at once.
    z_stream stream{};
    deflateInit(&stream, 1);
    std::string packed;
    // Each row holds one filter byte and width samples, all zero, so every pixel is black.
    std::vector<unsigned char> row(std::size_t(width) + 1, 0);
    std::vector<unsigned char> out(1 << 16);
    for (int y = 0; y < height; ++y) {
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        // Only the last row finishes the stream. Earlier rows let zlib keep its data until more
        // input arrives.
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            packed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // The header holds width and height in big-endian order, followed by the five one-byte IHDR
    // fields.
    const std::string header = BigEndian(std::uint32_t(width)) + BigEndian(std::uint32_t(height)) + std::string("\x08\0\0\0\0", 5);
    return Png({Chunk("IHDR", header), Chunk("IDAT", packed), Chunk("IEND", "")});
}

} // namespace

// QtTest runs each private slot in turn as a separate test. initTestCase and cleanupTestCase
// surround the whole series.
class FormsTest : public QObject {
    Q_OBJECT

private:
    Imaging::TPngComponent fPngComponent;

private slots:
    // The application is set up once, before the first test, and every slot relies on it,
    // including the French translations checked below.
    void initTestCase() { Application->Initialize(); }
    void cleanupTestCase() { Application->Finalize(); }

    // Each "description|patterns" pair becomes one Qt name filter, with semicolons turned into
    // spaces inside parentheses. A description that already ends with its pattern, as in the first
    // case, is left unchanged. An empty filter gives no entries.
    void filterBecomesQtNameFilters()
    {
        QCOMPARE(TOpenPictureDialog::NameFilters("Portable Network Graphics (*.png)|*.png"),
                 std::vector<std::string>{"Portable Network Graphics (*.png)"});
        QCOMPARE(TOpenPictureDialog::NameFilters("Images|*.png;*.bmp|Tout|*.*"),
                 (std::vector<std::string>{"Images (*.png *.bmp)", "Tout (*.*)"}));
        QCOMPARE(TOpenPictureDialog::NameFilters(""), std::vector<std::string>{});
    }

    // These are Qt's own dialog texts, so this shows that the French translations are loaded by
    // Initialize.
    void qtDialogsSpeakFrench()
    {
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Ouvrir"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    }

    // The chooser answers in place of the user. A relative answer is made absolute against the
    // current directory. An empty optional counts as a cancel: Execute returns false and the
    // previous FileName stays.
    void chooserStandsInForTheUser()
    {
        TForm form;
        auto* dialog = form.NewComponent<TOpenPictureDialog>();
        dialog->SetChooser([] { return std::optional<std::filesystem::path>("relatif.png"); });
        QVERIFY(dialog->Execute());
        QCOMPARE(dialog->FileName(), std::filesystem::absolute("relatif.png"));
        dialog->SetChooser([] { return std::optional<std::filesystem::path>(); });
        QVERIFY(!dialog->Execute());
        QCOMPARE(dialog->FileName(), std::filesystem::absolute("relatif.png"));
    }

    // With no OnException set, the error's text goes to a critical message box, which the closer
    // records and dismisses. With a handler set, the handler gets the button as sender and the
    // message. The handler is cleared afterwards so later tests get the box again.
    void errorOfAnEventGoesToTheDefaultHandler()
    {
        TForm form;
        auto* button = form.NewComponent<TButton>();
        button->OnClick = [](TObject*) { throw Exception("Quelque chose a échoué"); };
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(form.Widget()));
        {
            // The closer's braces limit it to the first click, before any handler is set.
            TBoxCloser closer;
            QTest::mouseClick(button->Widget(), Qt::LeftButton);
            QCOMPARE(QStringList(closer.Texts().begin(), closer.Texts().end()),
                     QStringList{QStringLiteral("Quelque chose a échoué")});
            QCOMPARE(closer.Icons().front(), QMessageBox::Critical);
        }
        TObject* sender = nullptr;
        std::string message;
        Application->OnException = [&](TObject* from, const std::exception& error) {
            sender = from;
            message = error.what();
        };
        QTest::mouseClick(button->Widget(), Qt::LeftButton);
        Application->OnException = nullptr;
        QCOMPARE(sender, static_cast<TObject*>(button));
        QCOMPARE(QString::fromStdString(message), QStringLiteral("Quelque chose a échoué"));
    }

    // "after Post" comes first, which shows that Post only queues the call and that it runs on the
    // next pass of the event loop. A throw from a queued call goes to OnException with the form as
    // sender.
    void postedCallsRunFromTheLoopAndTheirErrorsGoToTheHandler()
    {
        std::vector<std::string> order;
        {
            TForm form;
            form.Post([&] { order.push_back("posted"); });
            order.push_back("after Post");
            QTest::qWait(20);
            QCOMPARE(order, (std::vector<std::string>{"after Post", "posted"}));

            TObject* sender = nullptr;
            std::string message;
            Application->OnException = [&](TObject* from, const std::exception& error) {
                sender = from;
                message = error.what();
            };
            form.Post([] { throw Exception("Échec différé"); });
            QTest::qWait(20);
            Application->OnException = nullptr;
            QCOMPARE(sender, static_cast<TObject*>(&form));
            QCOMPARE(QString::fromStdString(message), QStringLiteral("Échec différé"));

            // A call still waiting when its form goes is dropped.
            form.Post([&] { order.push_back("too late"); });
        }
        QTest::qWait(20);
        // The two entries are "after Post" and "posted". The throwing call added nothing, and the
        // call still queued when the form was destroyed never ran.
        QCOMPARE(order.size(), std::size_t(2));
    }

    void droppedFilesReachTheFormOnlyWhenAccepted()
    {
        TForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(form.Widget()));
        std::vector<std::vector<std::filesystem::path>> drops;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/un.png")), QUrl(QStringLiteral("https://exemple.org/deux.png")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/trois été.png"))});
        // The enter and drop events are delivered synchronously. The drop count is read before the
        // wait, which shows whether the files arrive only later, from the loop. The pair gives
        // whether the enter event was accepted, and that count.
        const auto drop = [&] {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.Widget(), &enter);
            QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(form.Widget(), &dropEvent);
            // Nothing happens during the drop itself.
            const std::size_t during = drops.size();
            QTest::qWait(20);
            return std::pair(enter.isAccepted(), during);
        };

        // No handler, or files not accepted: refused.
        QCOMPARE(drop().first, false);
        // A handler alone is not enough: the form still refuses until DragAcceptFiles(true).
        form.OnDropFiles = [&](TObject*, const std::vector<std::filesystem::path>& files) { drops.push_back(files); };
        QCOMPARE(drop().first, false);
        QVERIFY(drops.empty());

        // The https URL is left out, and the two local files keep their order. The accented name
        // has to come back as the same UTF-8 bytes.
        form.DragAcceptFiles(true);
        const auto [accepted, during] = drop();
        QVERIFY(accepted);
        QCOMPARE(during, std::size_t(0));
        QCOMPARE(drops.size(), std::size_t(1));
        // Local files only, in order, names as UTF-8 bytes.
        QCOMPARE(drops.front(), (std::vector<std::filesystem::path>{"/tmp/un.png", "/tmp/trois été.png"}));

        // Once accepting is turned off again, the enter event is refused and no further drop is
        // recorded.
        form.DragAcceptFiles(false);
        QCOMPARE(drop().first, false);
        QCOMPARE(drops.size(), std::size_t(1));
    }

    // Only the first show counts as an activation. Focus that comes back when a message box
    // closes, or from an explicit activateWindow, is not reported. Clearing the active window and
    // then setting it again is counted, giving 2.
    void activationIsReportedOnlyFromOutside()
    {
        TForm form;
        int activations = 0;
        form.OnActivate = [&](TObject*) { ++activations; };
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(form.Widget()));
        QCOMPARE(activations, 1);
        {
            TBoxCloser closer;
            ShowMessage("Bonjour");
            QCOMPARE(closer.Last(), QStringLiteral("Bonjour"));
        }
        form.Widget()->activateWindow();
        // The 50 ms wait lets any activation events from activateWindow arrive before the count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(activations, 1);

        // What Qt does when the user goes to another program and comes back.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(form.Widget());
        QCOMPARE(activations, 2);
    }

    // Click does nothing while the button is hidden. Visible reports the button's own flag: it is
    // true even though its form was never shown.
    void hiddenButtonIsNotClicked()
    {
        TForm form;
        auto* button = form.NewComponent<TButton>();
        int clicks = 0;
        button->OnClick = [&](TObject*) { ++clicks; };
        button->Hide();
        button->Click();
        QCOMPARE(clicks, 0);
        button->Show();
        button->Click();
        QCOMPARE(clicks, 1);
        QVERIFY(button->Visible());
        QVERIFY(!form.Visible());
    }

    // Pixels that are never set come out black. An empty bitmap gives a null QImage rather than a
    // zero-sized one.
    void opaqueBitmapBecomesRgbImage()
    {
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(3, 2);
        bitmap.Canvas().SetPixels(0, 0, TColor(RGB(200, 100, 0)));
        bitmap.Canvas().SetPixels(2, 1, TColor(RGB(1, 2, 3)));
        const QImage image = BitmapToQImage(bitmap);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(image.pixel(0, 0), qRgb(200, 100, 0));
        QCOMPARE(image.pixel(2, 1), qRgb(1, 2, 3));
        QCOMPARE(image.pixel(1, 0), qRgb(0, 0, 0));
        QVERIFY(BitmapToQImage(TBitmap()).isNull());
    }

    // The chosen values stay within 0 to 255: the largest alpha is 50·4 + 10·3 = 230. The result
    // read back equals the premultiplied form of the source. An opaque RGB32 picture must also
    // survive the trip through a bitmap handle, which TUniqueGdiObject holds for the rest of the
    // test.
    void imageWithAlphaSurvivesTheRoundTrip()
    {
        QImage source(5, 4, QImage::Format_ARGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                source.setPixel(x, y, qRgba(40 * x, 60 * y, 200, 50 * x + 10 * y));
        TBitmap bitmap;
        QImageToBitmap(source, bitmap);
        QCOMPARE(bitmap.Width(), 5);
        QCOMPARE(bitmap.PixelFormat(), TPixelFormat::pf32bit);
        QCOMPARE(bitmap.AlphaFormat(), TAlphaFormat::afDefined);
        const QImage back = BitmapToQImage(bitmap);
        QCOMPARE(back, source.convertToFormat(QImage::Format_ARGB32_Premultiplied));

        TUniqueGdiObject handle(QImageToBitmapHandle(source.convertToFormat(QImage::Format_RGB32)));
        QVERIFY(handle);
        QCOMPARE(BitmapHandleToQImage(handle.get()), source.convertToFormat(QImage::Format_RGB32));
    }

    // The picture is put on the system clipboard, where Qt reads it. Then a picture placed there
    // by Qt directly is pasted back. Clear must remove the bitmap format.
    void clipboardIsTheSystemClipboard()
    {
        Imaging::TPngImage picture;
        picture.LoadFromFile(PngSuiteFile("basn2c08.png"));
        Clipboard().Assign(picture);
        const QImage onSystem = QGuiApplication::clipboard()->image();
        QCOMPARE(onSystem.size(), QSize(32, 32));
        QCOMPARE(QColor(onSystem.pixel(7, 9)), ToQColor(picture.Pixels(7, 9)));
        QVERIFY(Clipboard().HasFormat(CF_BITMAP));

        QImage fromElsewhere(3, 2, QImage::Format_RGB32);
        fromElsewhere.fill(qRgb(10, 20, 30));
        fromElsewhere.setPixel(2, 1, qRgb(250, 0, 5));
        QGuiApplication::clipboard()->setImage(fromElsewhere);
        Imaging::TPngImage pasted;
        Clipboard().AssignTo(pasted);
        QCOMPARE(pasted.Width(), 3);
        QCOMPARE(pasted.Height(), 2);
        QCOMPARE(ToQColor(pasted.Pixels(2, 1)), QColor(250, 0, 5));
        QCOMPARE(ToQColor(pasted.Pixels(0, 0)), QColor(10, 20, 30));

        Clipboard().Clear();
        QVERIFY(!Clipboard().HasFormat(CF_BITMAP));
    }

    // A 400-by-200 picture in a 160-by-160 box keeps its proportions: the scale is 160/400 = 0.4,
    // giving 160 by 80. A text file and a file that is not a valid PNG both give a null image.
    void previewOfLargePictureIsScaledToFit()
    {
        QTemporaryDir folder;
        const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "large.png";
        auto large = Imaging::TPngImage::CreateBlank(Imaging::COLOR_RGB, 8, 400, 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 400; ++x)
                large->SetPixels(x, y, TColor(RGB(0, 128, 255)));
        large->SaveToFile(file);
        const TPicturePreview preview = RenderPicturePreview(file, clWhite, QSize(160, 160));
        QCOMPARE(preview.PictureWidth, 400);
        QCOMPARE(preview.PictureHeight, 200);
        QCOMPARE(preview.Image.size(), QSize(160, 80));
        QCOMPARE(preview.Image.pixel(80, 40), qRgb(0, 128, 255));

        const std::filesystem::path text = std::filesystem::path(folder.path().toStdString()) / "note.txt";
        std::ofstream(text) << "texte";
        QVERIFY(RenderPicturePreview(text, clWhite, QSize(160, 160)).Image.isNull());
        const std::filesystem::path broken = std::filesystem::path(folder.path().toStdString()) / "cassé.png";
        std::ofstream(broken) << "pas une image";
        QVERIFY(RenderPicturePreview(broken, clWhite, QSize(160, 160)).Image.isNull());
    }

    // The preview never waits on a file that is no regular file (a FIFO nobody writes to), and
    // gives the size of a picture too large to hold from its header, without decoding it.
    void previewReadsOnlyRegularFilesAndLargePicturesBySize()
    {
        QTemporaryDir folder;
        const std::filesystem::path base(folder.path().toStdString());
        const std::filesystem::path fifo = base / "tube.png";
        // Opening a FIFO for reading blocks until a writer appears. A preview that opened it would
        // hang, so the 5-second limit catches that case.
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        const TPicturePreview none = RenderPicturePreview(fifo, clWhite, QSize(160, 160));
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(none.Image.isNull());
        QCOMPARE(none.PictureWidth, 0);

        // 8000 x 8000 grey: 64 million pixels, a store of 256 MB, above the preview's budget.
        const std::filesystem::path large = base / "grand.png";
        // The whole-picture check is that TooLarge is set, no image is drawn, and the size still
        // comes from the file.
        std::ofstream(large, std::ios::binary) << BlackGreyPng(8000, 8000);
        const TPicturePreview sized = RenderPicturePreview(large, clWhite, QSize(160, 160));
        QVERIFY(sized.TooLarge);
        QVERIFY(sized.Image.isNull());
        QCOMPARE(sized.PictureWidth, 8000);
        QCOMPARE(sized.PictureHeight, 8000);
        // Told by the header alone: a side the component does not load (above 65535), and 16-bit
        // samples, which take twice the memory (2500 x 2000 fits the budget at 8 bits only).
        const struct {
            std::uint32_t Width, Height;
            char BitDepth;
        } headers[] = {{70000, 70000, 8}, {2500, 2000, 16}};
        for (const auto& h : headers) {
            // The same file name is rewritten on each pass of the loop.
            const std::filesystem::path file = base / "entete.png";
            std::ofstream(file, std::ios::binary)
                << Png({Chunk("IHDR", BigEndian(h.Width) + BigEndian(h.Height) + h.BitDepth + std::string("\0\0\0\0", 4)),
                        Chunk("IEND", "")});
            const TPicturePreview told = RenderPicturePreview(file, clWhite, QSize(160, 160));
            QVERIFY(told.TooLarge);
            QCOMPARE(told.PictureWidth, int(h.Width));
            QCOMPARE(told.PictureHeight, int(h.Height));
        }
        // Within the budget the picture is drawn.
        const std::filesystem::path small = base / "petit.png";
        // 1000 by 500 also scales to 160 by 80. Every sample is zero, so any drawn pixel is black.
        std::ofstream(small, std::ios::binary) << BlackGreyPng(1000, 500);
        const TPicturePreview drawn = RenderPicturePreview(small, clWhite, QSize(160, 160));
        QVERIFY(!drawn.TooLarge);
        QCOMPARE(drawn.Image.size(), QSize(160, 80));
        QCOMPARE(drawn.Image.pixel(10, 10), qRgb(0, 0, 0));
    }

    // The real dialog: clicking a file in its list shows the picture, composed over the
    // dialog's background by the picture's own drawing.
    void dialogPreviewShowsTheSelectedPicture()
    {
        // The form must be active before Execute so the dialog opens as its modal child.
        TForm form;
        form.SetFont("Tahoma", 11);   // as the main window
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(form.Widget()));
        auto* dialog = form.NewComponent<TOpenPictureDialog>();
        dialog->SetFilter("Portable Network Graphics (*.png)|*.png");
        // The picture beside a folder, whose type the list gives in French.
        QTemporaryDir scratch;
        const std::filesystem::path listed(scratch.path().toStdString());
        // The copy is given a fixed modification time so the date column's text can be compared
        // exactly.
        std::filesystem::copy_file(PngSuiteFile("basn6a08.png"), listed / "basn6a08.png");
        {
            QFile copy(QString::fromStdString((listed / "basn6a08.png").string()));
            QVERIFY(copy.open(QIODevice::ReadWrite));
            QVERIFY(copy.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(14, 7)), QFileDevice::FileModificationTime));
        }
        // The empty folder lets the test read the type text that the list shows for a folder.
        std::filesystem::create_directory(listed / "photos");
        dialog->SetInitialDir(listed);

        const QString wanted = QStringLiteral("basn6a08.png");
        QImage shown;
        QString sizeText;
        QColor background;
        QString title;
        QStringList buttonTexts;
        QString folderType;
        QString fileSizeText;
        QString fileDateText;
        // The widths start at 0 and 1, so the final width check fails if the detail view was never
        // found.
        int sizeColumn = 0, sizeWidth = 1, typeColumn = 0, typeWidth = 1;
        bool clicked = false;
        // Execute blocks in the dialog's modal loop, so this timer drives the dialog from inside
        // that loop every 20 ms.
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            // Each tick returns early until the dialog is visible and its list, preview label and
            // model exist.
            auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fileDialog || !fileDialog->isVisible())
                return;
            auto* list = fileDialog->findChild<QListView*>(QStringLiteral("listView"));
            auto* picture = fileDialog->findChild<QLabel*>(QStringLiteral("picturePreview"));
            if (!list || !picture || !list->model())
                return;
            // The first tick that finds the file scrolls it into view, so its rectangle can be
            // clicked. It then returns, leaving the preview to update before a later tick.
            if (!clicked) {
                const QAbstractItemModel* model = list->model();
                for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                    const QModelIndex index = model->index(row, 0, list->rootIndex());
                    if (index.data().toString() != wanted)
                        continue;
                    list->scrollTo(index);
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
                    clicked = true;
                }
                return;
            }
            // Ticks keep returning until the preview label has a pixmap.
            if (picture->pixmap().isNull())
                return;
            shown = picture->pixmap().toImage();
            sizeText = fileDialog->findChild<QLabel*>(QStringLiteral("picturePreviewSize"))->text();
            background = picture->parentWidget()->palette().color(QPalette::Window);
            title = fileDialog->windowTitle();
            // The list may be shown through a proxy model, so each source index is mapped before
            // reading. In the file system model, column 1 is size, column 2 is type and column 3
            // is date.
            if (auto* details = fileDialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
                // The folder's row and the picture's, as the list shows them.
                auto* files = fileDialog->findChild<QFileSystemModel*>();
                QAbstractProxyModel* shownModel = fileDialog->proxyModel();
                const auto shownIndex = [&](const QString& path, int column) {
                    const QModelIndex index = files->index(path, column);
                    return shownModel ? shownModel->mapFromSource(index) : index;
                };
                const QString folder = QString::fromStdString(listed.string());
                folderType = shownIndex(folder + QStringLiteral("/photos"), 2).data().toString();
                const QModelIndex file = shownIndex(folder + QLatin1Char('/') + wanted, 0);
                fileSizeText = file.siblingAtColumn(1).data().toString();
                fileDateText = file.siblingAtColumn(3).data().toString();
                const QFontMetrics metrics(details->font());
                // Pending layout events are handled first, so the header's section sizes are read
                // after they have adjusted to the texts.
                QCoreApplication::processEvents();
                sizeColumn = details->header()->sectionSize(1);
                sizeWidth = metrics.horizontalAdvance(file.siblingAtColumn(1).data().toString());
                typeColumn = details->header()->sectionSize(2);
                typeWidth = metrics.horizontalAdvance(file.siblingAtColumn(2).data().toString());
            }
            if (auto* buttons = fileDialog->findChild<QDialogButtonBox*>())
                for (QAbstractButton* button : buttons->buttons())
                    buttonTexts << button->text();
            // Rejecting ends the modal loop, so Execute returns false.
            fileDialog->reject();
        });
        driver.start();
        QVERIFY(!dialog->Execute());
        driver.stop();

        QVERIFY2(clicked, "the file never appeared in the dialog's list");
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.size(), QSize(32, 32));
        QCOMPARE(sizeText, QStringLiteral("(32 × 32)"));
        QCOMPARE(folderType, QStringLiteral("Dossier"));
        QCOMPARE(fileSizeText, QStringLiteral("184 octets"));   // the file's 184 bytes, in French
        QCOMPARE(fileDateText, QStringLiteral("05/03/2026 14:07"));
        // The size and type columns hold their texts whole.
        QVERIFY2(sizeColumn >= sizeWidth && typeColumn >= typeWidth,
                 qPrintable(QStringLiteral("%1 for %2, %3 for %4").arg(sizeColumn).arg(sizeWidth).arg(typeColumn).arg(typeWidth)));
        QCOMPARE(title, QStringLiteral("Ouvrir"));
        QVERIFY(buttonTexts.contains(QStringLiteral("&Ouvrir")) || buttonTexts.contains(QStringLiteral("Ouvrir")));
        QVERIFY(buttonTexts.contains(QStringLiteral("Annuler")));

        // Each preview pixel must equal the source colour blended over the dialog's background
        // with the pixel's own alpha, using Blend's rounding exactly.
        Imaging::TPngImage source;
        source.LoadFromFile(PngSuiteFile("basn6a08.png"));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const TColor colour = source.Pixels(x, y);
                const int a = source.AlphaScanline(y)[x];
                const QColor expected(Blend(background.red(), colour & 0xFF, a),
                                      Blend(background.green(), (colour >> 8) & 0xFF, a),
                                      Blend(background.blue(), (colour >> 16) & 0xFF, a));
                QCOMPARE(QColor(shown.pixel(x, y)), expected);
            }
    }
};

QTEST_MAIN(FormsTest)
#include "FormsTest.moc"
