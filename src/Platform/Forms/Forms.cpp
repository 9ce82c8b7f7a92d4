/*
 * Implements forms, controls and the application object over Qt widgets. Each form owns a
 * TFormWindow whose activation, close, resize and drop events call back into the form. The form
 * runs the matching handler through RunGuarded, so an exception reaches
 * Application->HandleException instead of Qt's event loop. Controls forward their geometry and
 * state to a widget of the form's window. The single TApplication creates the QApplication, French
 * translator and clipboard backend in Initialize, runs the event loop in Run, and takes them down
 * in Finalize.
 */
#include "Platform/Forms/Forms.h"

#include "Platform/Clipbrd.h"
#include "Platform/Forms/QtBitmap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeData>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <array>
#include <utility>

namespace Platform {

namespace {

// The one application object, with static lifetime; Application points at it.
TApplication theApplication;

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Families the desktop this tool was drawn on had, and the family of similar width that
// every machine here has.
QString SubstituteFamily(const QString& family)
{
    // An installed family is kept as it is. Only a missing one is looked up in the table, and a
    // missing one not in the table comes back unchanged.
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return family;
    static const std::array<std::pair<const char*, const char*>, 3> substitutes{{
        {"Tahoma", "DejaVu Sans Condensed"},
        {"MS Sans Serif", "DejaVu Sans Condensed"},
        {"Segoe UI", "DejaVu Sans"},
    }};
    for (const auto& [missing, replacement] : substitutes)
        if (family.compare(QLatin1String(missing), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(replacement);
    return family;
}

// Qt cannot carry an exception through its event loop: an error in what a window runs stops
// here, and the application reports it.
void RunGuarded(TObject* sender, const std::function<void()>& call)
{
    // Only std::exception is caught here; anything else still leaves through the call.
    try {
        call();
    } catch (const std::exception& error) {
        Application->HandleException(sender, error);
    }
}

// An unset handler is skipped; a set one receives sender as its argument.
void RunEventHandler(TObject* sender, const TNotifyEvent& handler)
{
    if (handler)
        RunGuarded(sender, [&] { handler(sender); });
}

// The local files a drag carries; empty when it carries none (text, remote addresses).
std::vector<std::filesystem::path> LocalFiles(const QMimeData* data)
{
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

QColor ToQColor(TColor color)
{
    const COLORREF rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

} // namespace

TApplication* const Application = &theApplication;

// The Qt window of a form: reports activation and dropped files to the form.
class TFormWindow final : public QWidget {
public:
    // setAcceptDrops lets drag events reach the handlers below; whether a drag is accepted still
    // depends on the form.
    explicit TFormWindow(TForm& form) : fForm(form) { setAcceptDrops(true); }

protected:
    bool event(QEvent* event) override
    {
        // The base class handles the event first, so the form's handlers see Qt's state after the
        // change, such as the new active window.
        const bool result = QWidget::event(event);
        if (event->type() == QEvent::WindowActivate)
            fForm.WindowActivated();
        else if (event->type() == QEvent::WindowDeactivate)
            fForm.WindowDeactivated();
        return result;
    }

    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        // A close that the base handling leaves ignored raises no OnClose.
        if (event->isAccepted())
            fForm.WindowClosed();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fForm.WindowResized();
    }

    void dragEnterEvent(QDragEnterEvent* event) override { AcceptFiles(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { AcceptFiles(event); }
    void dropEvent(QDropEvent* event) override
    {
        // The drop repeats the enter/move check, so files reach the form only if it still accepts
        // them and the drag carries a local file.
        if (!AcceptFiles(event))
            return;
        fForm.FilesDropped(LocalFiles(event->mimeData()));
    }

private:
    bool AcceptFiles(QDropEvent* event)
    {
        // Enter and move are judged this way too, so the cursor shows a refusal over a form that
        // takes no files or for a drag without local files.
        const bool accept = fForm.AcceptsFiles() && !LocalFiles(event->mimeData()).empty();
        if (accept)
            event->acceptProposedAction();
        else
            event->ignore();
        return accept;
    }

    TForm& fForm;
};

// TControl ------------------------------------------------------------------------------------

TControl::TControl(TForm& owner, QWidget* widget) : TComponent(owner), fWidget(widget) {}

// Geometry is read live from the widget, in its parent's coordinates, and is never cached.
int TControl::Left() const { return fWidget->x(); }
int TControl::Top() const { return fWidget->y(); }
int TControl::Width() const { return fWidget->width(); }
int TControl::Height() const { return fWidget->height(); }
void TControl::SetLeft(int value) { fWidget->move(value, fWidget->y()); }
void TControl::SetTop(int value) { fWidget->move(fWidget->x(), value); }
void TControl::SetWidth(int value) { fWidget->resize(value, fWidget->height()); }
void TControl::SetHeight(int value) { fWidget->resize(fWidget->width(), value); }
void TControl::SetBounds(int left, int top, int width, int height) { fWidget->setGeometry(left, top, width, height); }

// isHidden reflects only the control's own hidden flag, so a control on a hidden form still
// reports visible; TForm::Visible uses isVisible instead.
bool TControl::Visible() const { return !fWidget->isHidden(); }
void TControl::SetVisible(bool value) { fWidget->setVisible(value); }
bool TControl::Enabled() const { return fWidget->isEnabled(); }
void TControl::SetEnabled(bool value) { fWidget->setEnabled(value); }

void TControl::SetTabOrder(int value)
{
    // The whole chain of the form is rebuilt on each change, so it stays sorted however many
    // controls are renumbered.
    fTabOrder = value;
    Owner().UpdateTabOrder();
}

// A control's handlers run guarded, with the control as sender.
void TControl::Fire(const TNotifyEvent& handler) { RunEventHandler(this, handler); }

// TForm ---------------------------------------------------------------------------------------

TForm::TForm() : TComponent(*this), fWindow(std::make_unique<TFormWindow>(*this))
{
    // SetColor also turns on background filling, so the window shows clBtnFace from the start.
    SetColor(clBtnFace);
}

TForm::~TForm()
{
    // Controls borrow widgets of the window: they go first.
    fTabControls.clear();
    // Components, controls among them, are destroyed here in the body, before any member and so
    // before the window.
    fComponents.clear();
}

std::string TForm::Caption() const { return fWindow->windowTitle().toStdString(); }
void TForm::SetCaption(const std::string& value) { fWindow->setWindowTitle(ToQString(value)); }
// The client size is the window widget's own size, without the frame.
int TForm::ClientWidth() const { return fWindow->width(); }
int TForm::ClientHeight() const { return fWindow->height(); }
void TForm::SetClientWidth(int value) { fWindow->resize(value, fWindow->height()); }
void TForm::SetClientHeight(int value) { fWindow->resize(fWindow->width(), value); }

void TForm::SetColor(TColor value)
{
    fColor = value;
    QPalette palette = fWindow->palette();
    palette.setColor(QPalette::Window, ToQColor(value));
    fWindow->setPalette(palette);
    // Without autoFillBackground, Qt would not paint the palette's Window colour behind the form.
    fWindow->setAutoFillBackground(true);
}

// Gives back the name that was asked for, not the substituted family in the window's font.
std::string TForm::FontName() const { return fRequestedFontName; }
// pixelSize is the size SetFont set; Qt gives -1 for a font sized in points.
int TForm::FontHeight() const { return fWindow->font().pixelSize(); }

void TForm::SetFont(const std::string& name, int pixelHeight)
{
    fRequestedFontName = name;
    QFont font(SubstituteFamily(ToQString(name)));
    font.setPixelSize(pixelHeight);
    fWindow->setFont(font);
}

void TForm::SetIcon(const TBitmap& icon)
{
    const QImage image = BitmapToQImage(icon);
    if (!image.isNull())
        fWindow->setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

void TForm::CentreOnFirstShow()
{
    // Centres only on the first Show or ShowInactive, and never for poDesigned; later shows keep
    // the window where it was.
    const bool centre = !fShownOnce && fPosition != TPosition::poDesigned;
    fShownOnce = true;
    if (centre)
        Centre();
}

void TForm::Show()
{
    CentreOnFirstShow();
    fWindow->show();
    fWindow->raise();
    fWindow->activateWindow();
}

void TForm::Centre()
{
    QRect area;
    const TForm* mainForm = Application->MainForm();
    // poMainFormCenter centres over the main form's frame when that is another visible form. Other
    // cases use the screen's work area, or the whole virtual desktop for poDesktopCenter.
    if (fPosition == TPosition::poMainFormCenter && mainForm && mainForm != this && mainForm->Visible())
        area = mainForm->Widget()->frameGeometry();
    else if (QScreen* screen = fWindow->screen())
        area = fPosition == TPosition::poDesktopCenter ? screen->virtualGeometry() : screen->availableGeometry();
    // With no main form and no screen, the area stays invalid and the window stays where it is.
    // Example: area 0,0 1920×1040 and a window of 800×600 give the position (560, 220).
    if (!area.isValid())
        return;
    // The frame of a window not shown yet is unknown (the window manager adds it): the client
    // area is centred, the frame may shift it by its own width.
    fWindow->move(area.x() + (area.width() - fWindow->width()) / 2, area.y() + (area.height() - fWindow->height()) / 2);
}

void TForm::ShowInactive()
{
    CentreOnFirstShow();
    // The attribute is set only around show(), so later Show calls activate the window as usual.
    fWindow->setAttribute(Qt::WA_ShowWithoutActivating, true);
    fWindow->show();
    fWindow->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

int TForm::Left() const { return fWindow->x(); }
int TForm::Top() const { return fWindow->y(); }
void TForm::SetLeft(int value) { fWindow->move(value, fWindow->y()); }
void TForm::SetTop(int value) { fWindow->move(fWindow->x(), value); }

TRect TForm::FrameRect() const
{
    const QRect frame = fWindow->frameGeometry();
    // Qt's x, y, width and height become left, top, right and bottom: a frame at (10, 20) of
    // 300×200 gives (10, 20, 310, 220).
    return Rect(frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height());
}

TRect TForm::WorkArea() const
{
    // A window with no screen yet uses the primary screen. With no screen at all the result is an
    // empty rect.
    QScreen* screen = fWindow->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return Rect(0, 0, 0, 0);
    const QRect area = screen->availableGeometry();
    return Rect(area.left(), area.top(), area.left() + area.width(), area.top() + area.height());
}

void TForm::WindowClosed() { RunEventHandler(this, OnClose); }
void TForm::WindowResized() { RunEventHandler(this, OnResize); }

void TForm::Hide() { fWindow->hide(); }
void TForm::Close() { fWindow->close(); }
bool TForm::Visible() const { return fWindow->isVisible(); }

void TForm::UpdateTabOrder()
{
    // Controls with a negative TabOrder stay out of the chain, and stable_sort keeps the
    // fComponents order among equal numbers.
    fTabControls.clear();
    for (const auto& component : fComponents)
        if (auto* control = dynamic_cast<TControl*>(component.get()); control && control->TabOrder() >= 0)
            fTabControls.push_back(control);
    std::stable_sort(fTabControls.begin(), fTabControls.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    // Qt chains pairs, placing each control after the previous one, so three controls need two
    // calls.
    for (std::size_t i = 1; i < fTabControls.size(); ++i)
        QWidget::setTabOrder(fTabControls[i - 1]->Widget(), fTabControls[i]->Widget());
}

void TForm::WindowActivated()
{
    // OnActivate fires on the first activation and on a return from another program. It does not
    // fire when focus moves between this application's own windows.
    const bool raise = !fActivatedOnce || fApplicationLeft;
    fActivatedOnce = true;
    fApplicationLeft = false;
    if (raise)
        RunEventHandler(this, OnActivate);
}

void TForm::Post(std::function<void()> call)
{
    // A zero-delay timer runs the call from the event loop after the current event. Because it is
    // tied to the window, the call is dropped if the window goes first.
    QTimer::singleShot(0, fWindow.get(), [this, call = std::move(call)] { RunGuarded(this, call); });
}

void TForm::FilesDropped(std::vector<std::filesystem::path> files)
{
    // OnDropFiles runs after Qt has finished the drop event, and AcceptsFiles is checked again at
    // that time.
    Post([this, files = std::move(files)] {
        if (AcceptsFiles())
            OnDropFiles(this, files);
    });
}

void TForm::WindowDeactivated()
{
    // Qt has already named the new active window: none means the user went to another program.
    fApplicationLeft = QApplication::activeWindow() == nullptr && QApplication::activeModalWidget() == nullptr;
}

// TBusyCursor ---------------------------------------------------------------------------------

namespace {
// Counts the live TBusyCursor objects, so Active stays true while nested ones exist; Qt's override
// cursors stack the same way.
int busyCursors = 0;
} // namespace

TBusyCursor::TBusyCursor()
{
    ++busyCursors;
    // Without a Qt application only the count changes.
    if (QGuiApplication::instance())
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TBusyCursor::~TBusyCursor()
{
    --busyCursors;
    if (QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

bool TBusyCursor::Active() { return busyCursors > 0; }

// TApplication --------------------------------------------------------------------------------

TApplication::TApplication() = default;

// Finalize runs again at static destruction. Each of its steps checks its own state, so after an
// explicit Finalize this does nothing more.
TApplication::~TApplication() { Finalize(); }

void TApplication::Initialize()
{
    // An existing QCoreApplication is used as it is and is not owned. Each step is guarded, so a
    // second call adds nothing.
    if (!QCoreApplication::instance()) {
        // The tool takes no arguments; Qt gets the program name only.
        static int argc = 1;
        // These are static because QApplication keeps references to argc and argv for its whole
        // life.
        static char programName[] = "carrelix";
        static char* argv[] = {programName, nullptr};
        fQtApplication = std::make_unique<QApplication>(argc, argv);
    }
    if (!fTranslator) {
        fTranslator = std::make_unique<QTranslator>();
        // A missing Qt French translation is skipped quietly; the default locale becomes French
        // either way.
        if (fTranslator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(fTranslator.get());
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }
    if (!fClipboardInstalled) {
        SetClipboardBackend(CreateQtClipboardBackend());
        fClipboardInstalled = true;
    }
}

std::string TApplication::Title() const
{
    // Falls back to Qt's application name when no title was set.
    if (!fTitle.empty())
        return fTitle;
    return QCoreApplication::applicationName().toStdString();
}

void TApplication::SetIcon(const TBitmap& icon)
{
    const QImage image = BitmapToQImage(icon);
    if (!image.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

void TApplication::AddForm(std::unique_ptr<TForm> form) { fForms.push_back(std::move(form)); }

void TApplication::Run()
{
    // Shows the main form if there is one, then blocks in Qt's loop until quit; without a Qt
    // application it returns at once.
    if (TForm* mainForm = MainForm())
        mainForm->Show();
    if (QCoreApplication::instance())
        QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::HandleException(TObject* sender, const std::exception& error)
{
    // A set OnException replaces the message box and receives the sender that raised the error.
    if (OnException)
        OnException(sender, error);
    else
        ShowException(error);
}

void TApplication::ShowException(const std::exception& error)
{
    QMessageBox box(QMessageBox::Critical, ToQString(Title()), QString::fromUtf8(error.what()), QMessageBox::Ok);
    box.exec();
}

void TApplication::Finalize()
{
    // Forms go first, while the Qt application they need still exists. The clipboard backend and
    // translator are removed next, and the QApplication is destroyed last.
    fForms.clear();
    if (fClipboardInstalled) {
        SetClipboardBackend(nullptr);
        fClipboardInstalled = false;
    }
    if (fTranslator && QCoreApplication::instance())
        QCoreApplication::removeTranslator(fTranslator.get());
    fTranslator.reset();
    fQtApplication.reset();
}

} // namespace Platform
