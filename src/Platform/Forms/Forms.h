// The window side of the platform stand-in: the application object with its message loop and
// default error handler, forms, and the base of the controls placed on them. Qt Widgets does
// the work underneath; no Qt type is needed to use these classes.
#pragma once

#include "Platform/Graphics.h"
#include "Platform/SysUtils.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QApplication;
class QTranslator;
class QWidget;

namespace Platform {

// The root of the objects that raise events; handlers receive the one that raised it.
class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
// Files dropped onto a form from a file manager, in the order the drop gave them.
using TDropFilesEvent = std::function<void(TObject* sender, const std::vector<std::filesystem::path>& files)>;

class TForm;

// An object owned by a form; the form frees it before its window.
class TComponent : public TObject {
public:
    explicit TComponent(TForm& owner) : fOwner(owner) {}
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TForm& Owner() const { return fOwner; }
    const std::string& Name() const { return fName; }
    void SetName(std::string name) { fName = std::move(name); }

private:
    TForm& fOwner;
    std::string fName;
};

// A visible control on a form. Its Qt widget is a child of the form's window, which owns it;
// the control only borrows it. Positions are in pixels of the form's client area.
class TControl : public TComponent {
public:
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    void SetBounds(int left, int top, int width, int height);

    // Visible is the control's own flag: true for a shown control of a form not shown yet.
    bool Visible() const;
    void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const;
    void SetEnabled(bool value);

    // Position in the form's tab order; controls with a lower number come first. -1 (the
    // default) keeps the control out of the ordering.
    int TabOrder() const { return fTabOrder; }
    void SetTabOrder(int value);

    // The Qt widget, for the rest of the forms code and for tests.
    QWidget* Widget() const { return fWidget; }

protected:
    TControl(TForm& owner, QWidget* widget);
    // Runs an event handler; an error it raises goes to the application's error handler.
    void Fire(const TNotifyEvent& handler);

private:
    QWidget* fWidget;
    int fTabOrder = -1;
};

enum class TPosition { poDesigned, poScreenCenter, poDesktopCenter, poMainFormCenter };

// A top-level window. It owns its components (TForm::NewComponent) and its Qt window.
class TForm : public TComponent {
public:
    TForm();
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& value);
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int value);
    void SetClientHeight(int value);
    TPosition Position() const { return fPosition; }
    void SetPosition(TPosition value) { fPosition = value; }
    TColor Color() const { return fColor; }
    void SetColor(TColor value);
    // Font of the form and of its controls. Height is in pixels. A family the system lacks is
    // replaced by the nearest one we know of (Tahoma by DejaVu Sans Condensed).
    std::string FontName() const;
    int FontHeight() const;
    void SetFont(const std::string& name, int pixelHeight);
    // The window's icon; an empty bitmap leaves the application's icon.
    void SetIcon(const TBitmap& icon);

    // Position of the client area on the screen.
    int Left() const;
    int Top() const;
    void SetLeft(int value);
    void SetTop(int value);
    // The window on the screen with its frame (the window manager's title bar and borders;
    // the client area alone before the window was first shown or without a window manager).
    TRect FrameRect() const;
    // The part of the screen the window is on that windows may take (without task bars).
    TRect WorkArea() const;

    // Shows the window, centred the first time when Position asks for it.
    void Show();
    // Shows the window without taking the keyboard from the window that has it.
    void ShowInactive();
    void Hide();
    void Close();
    bool Visible() const;

    // Raised when the window closes (by the user, or by Close); the window is hidden after.
    TNotifyEvent OnClose;
    // Raised when the client area changes size.
    TNotifyEvent OnResize;

    // Raised on the window's first activation and whenever it becomes active again after the
    // whole application had lost activation. Returning to the window from one of the
    // program's own dialogs or message boxes does not raise it: Qt delivers that activation
    // after the command that showed the box has finished, and it would undo what the
    // command did after its box closed.
    TNotifyEvent OnActivate;

    // Files dropped onto the window. The window takes file drops only while DragAcceptFiles
    // allows them and OnDropFiles is set; the event runs from the message loop once the drop
    // itself has ended, so the program that dragged is not kept waiting by what it does.
    TDropFilesEvent OnDropFiles;
    void DragAcceptFiles(bool accept) { fAcceptFiles = accept; }
    bool AcceptsFiles() const { return fAcceptFiles && bool(OnDropFiles); }

    // Runs call from the message loop once the current message has been handled; dropped if
    // the form is freed first. An error it raises goes to the application's error handler.
    void Post(std::function<void()> call);

    // Creates a component owned by this form; the pointer stays valid as long as the form.
    template <class T, class... Args>
    T* NewComponent(Args&&... args)
    {
        auto component = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T* result = component.get();
        fComponents.push_back(std::move(component));
        return result;
    }

    QWidget* Widget() const { return fWindow.get(); }

private:
    friend class TControl;
    friend class TFormWindow;
    void UpdateTabOrder();
    void Centre();
    void CentreOnFirstShow();
    void WindowActivated();
    void WindowDeactivated();
    void WindowClosed();
    void WindowResized();
    void FilesDropped(std::vector<std::filesystem::path> files);

    std::unique_ptr<QWidget> fWindow;
    std::vector<std::unique_ptr<TComponent>> fComponents;
    std::vector<TControl*> fTabControls;
    TPosition fPosition = TPosition::poDesigned;
    TColor fColor = clBtnFace;
    std::string fRequestedFontName;
    bool fShownOnce = false;
    bool fActivatedOnce = false;
    bool fApplicationLeft = false;
    bool fAcceptFiles = false;
};

// Shows the busy cursor over every window of the program while it lives (Screen.Cursor set to
// the hourglass and back); nests.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

    // True while a TBusyCursor lives.
    static bool Active();
};

// The application object: Qt application, translations, forms, message loop, error handler.
class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Creates the Qt application unless one exists already (tests make their own), loads
    // Qt's French texts so its dialogs read "Ouvrir" and "Annuler", and puts the clipboard
    // of the platform on the system clipboard.
    void Initialize();
    bool MainFormOnTaskBar() const { return fMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool value) { fMainFormOnTaskBar = value; }
    std::string Title() const;
    void SetTitle(const std::string& value) { fTitle = value; }
    // Icon of every window of the program.
    void SetIcon(const TBitmap& icon);

    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        auto form = std::make_unique<T>();
        reference = form.get();
        AddForm(std::move(form));
    }
    TForm* MainForm() const { return fForms.empty() ? nullptr : fForms.front().get(); }

    // Shows the main form and runs the message loop until it is closed.
    void Run();
    // Handles every message waiting in the queue, then returns.
    void ProcessMessages();
    void Terminate();

    // Error handling of events: OnException when set, otherwise ShowException.
    using TExceptionEvent = std::function<void(TObject* sender, const std::exception& error)>;
    TExceptionEvent OnException;
    void HandleException(TObject* sender, const std::exception& error);
    // A message box with the error's message (Message() of our errors) and an OK button.
    void ShowException(const std::exception& error);

    // Frees the forms, gives the clipboard back to the in-process store and ends the Qt
    // application this object created. Runs from the destructor too; main calls it first so
    // that Qt ends while the program still runs.
    void Finalize();

private:
    void AddForm(std::unique_ptr<TForm> form);

    std::unique_ptr<QApplication> fQtApplication;
    std::unique_ptr<QTranslator> fTranslator;
    std::vector<std::unique_ptr<TForm>> fForms;
    std::string fTitle;
    bool fMainFormOnTaskBar = false;
    bool fClipboardInstalled = false;
};

// The one application object of the program.
extern TApplication* const Application;

} // namespace Platform
