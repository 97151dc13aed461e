// The main window frmMain: builds the controls, implements MainView, and turns
// each operator action into one signal for its handler.
#pragma once

#include "core/window/main_view.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

#include <array>
#include <map>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QPlainTextEdit;

class FrmMain : public QWidget, public MainView {
    Q_OBJECT
public:
    explicit FrmMain(QWidget* parent = nullptr);

    // A control by its documented name ("Frame10", "txtsetValue(4)", "Line1");
    // nullptr for a name the window lacks.
    QWidget* control(const QString& name) const;
    // The lamp last shown: the one in front by the time the window paints.
    Lamp frontLamp() const;

    std::optional<std::string> text(BoxId box) const override;
    bool setText(BoxId box, const std::string& text) override;
    bool setTextColor(BoxId box, std::uint32_t rgb) override;

    std::string caption(Label label) const override;
    void setCaption(Label label, const std::string& text) override;

    void showLamp(Lamp lamp) override;

    void showMessage(const std::string& text, const std::string& title = {},
                     MessageIcon icon = MessageIcon::None) override;

    int selectedEntry(Combo combo) const override;
    void selectEntry(Combo combo, int position) override;
    int entryCount(Combo combo) const override;
    std::string entryText(Combo combo, int position) const override;

    void setTimerInterval(int milliseconds) override;
    void setTimerEnabled(bool enabled) override;
    bool timerEnabled() const;
    int timerInterval() const;

signals:
    void combo1Chosen();
    void cmdComClicked();
    void comDoOnceClicked();
    void cmdOneMClicked();
    void cmdStopOnceClicked();
    void command1Clicked();
    void cmdREADClicked(int i);
    void cmdSetClicked(int i);
    void cmdReadAddClicked();
    void cmdChangeIDClicked();
    void timer2Ticked();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void holdRepaint();
    void releaseRepaint();
    Lamp stackedLamp() const;
    void raiseLamp(Lamp lamp);
    void setMultiLineText(QPlainTextEdit* box, const QString& value);
    void applyPendingTexts();
    void connectControls();
    void centreOnScreen();
    void applyTimer();
    QWidget* boxWidget(BoxId box) const;
    QLabel* label(Label label) const;
    QComboBox* list(Combo combo) const;

    QHash<QString, QWidget*> m_controls;
    QTimer m_timer2{this}; // a child, so that findChild can reach it by name
    // Like the classic timer control, an enabled timer with no interval does
    // not tick; QTimer would fire continuously, so the flag is kept apart.
    bool m_timer2Enabled = false;
    // While a reply is awaited, the window's repaint waits a little for it (see showLamp).
    QTimer m_repaintHold{this};
    bool m_repaintHeld = false;
    // The yellow lamp asked for during the hold: raised only if the hold ends without a
    // reply, so that a reply that comes in time leaves the lamps as they were painted.
    std::optional<Lamp> m_heldLamp;
    // Texts for the multi-line boxes, put into their documents when the window paints
    // (see setMultiLineText), and whether a repaint that will do so has been asked for.
    std::map<QPlainTextEdit*, QString> m_pendingTexts;
    bool m_pendingPosted = false;
    // The captions and lamps by their enumerators, looked up once.
    std::array<QLabel*, 2> m_labels{};
    std::array<QWidget*, 3> m_lamps{};
};
