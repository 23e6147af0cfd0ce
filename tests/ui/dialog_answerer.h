#pragma once
// Answers modal dialogs as a user would: when a dialog of the given object
// name is shown, its text is recorded and one of its buttons is clicked, from
// inside the dialog's own exec(). The dialog's Show event is the state waited
// for; no timer is involved.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

class DialogAnswerer : public QObject {
public:
    // `textLabel`: the label whose text is recorded; `button`: the one clicked.
    DialogAnswerer(const char* dialogName, const char* textLabel, const char* button)
        : m_dialogName(QLatin1String(dialogName)),
          m_textLabel(QLatin1String(textLabel)),
          m_button(QLatin1String(button))
    {
        qApp->installEventFilter(this);
    }
    ~DialogAnswerer() override { qApp->removeEventFilter(this); }

    void setButton(const char* button) { m_button = QLatin1String(button); }

    QStringList texts;           // of every dialog answered, in order
    QStringList visibleButtons;  // the push buttons the last dialog showed

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || watched->objectName() != m_dialogName || !watched->isWidgetType())
            return false;
        auto* dialog = static_cast<QWidget*>(watched);
        const auto* label = dialog->findChild<QLabel*>(m_textLabel);
        texts << (label ? label->text() : QString());
        // The buttons' own Show events come after the dialog's: read them and
        // click once the dialog is fully up.
        QMetaObject::invokeMethod(
            dialog,
            [this, dialog] {
                visibleButtons.clear();
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->isVisible())
                        visibleButtons << b->objectName();
                if (auto* button = dialog->findChild<QPushButton*>(m_button))
                    button->click();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QString m_dialogName;
    QString m_textLabel;
    QString m_button;
};
