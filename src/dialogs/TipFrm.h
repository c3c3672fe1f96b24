// Tip of the day: a dialog that shows one line of TipsOfTheDay.txt (beside
// the program) and pages through them, and the thread that has it shown on
// the main thread after start-up.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QThread>
#include <cstdint>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TGradientPanel;

class TfrmTips : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmTips(QWidget *parent = nullptr);
    ~TfrmTips() override;

    QPlainTextEdit *memTip;
    QLabel *Label1;
    QCheckBox *cbShowTips;
    QPushButton *btnClose;
    QPushButton *btnNext;
    QPushButton *btnPrev;
    TGradientPanel *gradMain;

    QStringList Tips;
    int32_t TipIndex = 0;

    // The tips file: "TipsOfTheDay.txt" in the program's folder.
    static QString TipsFileName();

    void FormCreate();
    void FormDestroy();
    void btnNextClick();
    void btnPrevClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowTip();
};

// Has a TfrmTips shown modally on the main thread; the thread itself touches
// nothing and deletes itself when it ends.
class TTipFormThread : public QThread
{
    Q_OBJECT

public:
    // Creates and starts a thread that deletes itself once finished.
    static TTipFormThread *Start();

    // Hands ShowTips to the main thread and ends.
    void Execute();
    // On the main thread: creates the dialog, shows it modally and frees it.
    static void ShowTips();

protected:
    void run() override { Execute(); }

private:
    TTipFormThread() = default;
};
