// Test helper: while alive, answers every application-modal message box with OK
// and records what it showed, so that tests can click through modal code paths.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool hadOk = false; // whether the box offered an OK button at all
        QString okText;     // what that button reads
        int openBoxes = 0;  // message boxes open at that moment, this one included
        QList<QMessageBox::StandardButton> buttons;
    };

    explicit ModalAnswerer(QObject* parent = nullptr);

    const QList<Message>& messages() const { return m_messages; }
    QStringList texts() const;
    QStringList titles() const;
    qsizetype count() const { return m_messages.size(); }
    void clear() { m_messages.clear(); }
    // How long a box may stay open before it is answered (10 ms unless set).
    void setAnswerAfter(int milliseconds) { m_poll.setInterval(milliseconds); }

signals:
    // After a box has been recorded and answered.
    void answered();

private:
    void answerActiveBox();

    QTimer m_poll;
    QList<Message> m_messages;
};
