// Pieces the import and the export wizard share: the five-page frame with
// the program's button captions and gradients, a page whose behaviour is
// given as functions, and the file and folder choosers (replaceable in
// tests).
#pragma once

#include <QString>
#include <QWizard>
#include <QWizardPage>
#include <functional>

class QLabel;
class TGradientPanel;

// A wizard page: Next runs Validate (false stays on the page), Complete
// gates Next, Enter runs each time the page is reached with Next.
class TWizardPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit TWizardPage(QWidget *parent = nullptr);
    std::function<bool()> Validate;
    std::function<bool()> Complete;
    std::function<void()> Enter;
    std::function<void()> Leave; // Back from this page

    bool validatePage() override { return Validate ? Validate() : true; }
    bool isComplete() const override { return Complete ? Complete() : true; }
    void initializePage() override
    {
        if (Enter)
            Enter();
    }
    // Going back keeps what the user entered.
    void cleanupPage() override
    {
        if (Leave)
            Leave();
    }
    void CompleteChanged() { emit completeChanged(); }
    TGradientPanel *Gradient = nullptr;
};

class TWizardFrame : public QWizard
{
    Q_OBJECT
public:
    explicit TWizardFrame(const QString &caption, QWidget *parent = nullptr);

    // The pages in order; page 0 is a welcome page with title and text.
    TWizardPage *AddWelcomePage(const QString &title, const QString &text);
    TWizardPage *AddPage(const QString &title);
    // The last page: a bold heading, a wrapped text and a closing line.
    TWizardPage *AddResultPage();

    // After a successful run neither Back nor Cancel is offered.
    void SetFinished(bool succeeded);

    QLabel *lblResultTop = nullptr;
    QLabel *lblResult = nullptr;
    QLabel *lblFinish = nullptr;

    // Choosers of a folder, a file to open and a file to save; tests replace
    // them. Each returns the choice, or empty when cancelled.
    using TChooser = std::function<QString(QWidget *parent, const QString &title, const QString &path,
                                           const QString &filter)>;
    static TChooser ChooseFolder;
    static TChooser ChooseOpenFile;
    static TChooser ChooseSaveFile;

    // Runs a chooser for the path in a field. It starts at that path when it
    // is absolute and its folder exists; otherwise in the folder last chosen
    // in either wizard during this run of the program, else in the home
    // folder (never the folder the program was started from), with the
    // field's file name, if any, as the suggested name. The folder of what
    // the user chooses is remembered for the next time.
    QString Choose(const TChooser &chooser, const QString &title, const QString &path, const QString &filter,
                   bool chooseFolder);
    // Where Choose starts for that path (chooseFolder: a folder, no name).
    static QString StartPath(const QString &path, bool chooseFolder);
    // Forgets the folder remembered by Choose (tests).
    static void ForgetLastFolder();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TWizardPage *Result = nullptr;
};
