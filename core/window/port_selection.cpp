#include "core/window/port_selection.h"

#include "core/protocol/number.h"
#include "core/protocol/protocol.h"
#include "core/window/core_texts.h"

#include <string>

PortSelection::PortSelection(ExchangeState& state, MainView& view, SerialPort& port,
                             SettingsStore& settings)
    : m_state(state), m_view(view), m_port(port), m_settings(settings) {}

CommSettings PortSelection::savedOrDefaults(const CommSettingsRead& saved) {
    return commSettingsOrDefaults(saved);
}

std::int16_t PortSelection::rateInUse(std::int16_t savedRate) {
    return lineRate(savedRate);
}

std::string PortSelection::lineSettings(std::int16_t rate) {
    return std::to_string(rate) + ",N,8,1";
}

void PortSelection::reportStartupFailure() {
    m_view.showMessage(std::string(texts::kStartupFailedBefore) + std::to_string(m_state.CommNum) +
                           texts::kStartupFailedAfter,
                       texts::kStartupFailedTitle);
    m_state.portReady = false;
}

void PortSelection::Form_Load() {
    const CommSettingsRead saved = m_settings.read();
    const CommSettings chosen = savedOrDefaults(saved);
    m_state.CommNum = chosen.port;
    m_state.CommRate = chosen.rate;
    bool failed =
        saved.status != CommSettingsStatus::Ok && saved.status != CommSettingsStatus::Missing;
    m_view.setText(box(Box::txtStationID), "1");
    if (!m_port.setCommPort(m_state.CommNum))
        failed = true;
    m_port.setInputMode(comInputModeBinary);
    m_port.setInputLen(0);
    m_port.setInBufferCount(0);
    m_port.setOutBufferCount(0);
    m_port.setSThreshold(0);
    m_port.setRThreshold(1);
    m_state.CommRate = rateInUse(m_state.CommRate);
    if (!m_port.setSettings(lineSettings(m_state.CommRate)))
        failed = true;

    for (int p = 0; p < m_view.entryCount(Combo::Combo2); ++p) {
        const auto rate = readNumber(m_view.entryText(Combo::Combo2, p));
        if (rate && *rate == m_state.CommRate)
            m_view.selectEntry(Combo::Combo2, p);
    }

    if (failed) {
        // The port stays closed; the window opens and a port can be chosen later.
        reportStartupFailure();
    } else {
        const std::string wanted = "COM" + std::to_string(m_state.CommNum);
        for (int p = 0; p < m_view.entryCount(Combo::Combo1); ++p) {
            if (m_view.entryText(Combo::Combo1, p) == wanted) {
                m_view.selectEntry(Combo::Combo1, p);
                Combo1_Click();
                break;
            }
        }
    }

    m_state.replyLength = static_cast<std::int16_t>(startupExpectation().length);
    m_port.setRThreshold(startupExpectation().threshold);
}

bool PortSelection::closeAndTakeChosenPort() {
    if (m_port.portOpen())
        m_port.setPortOpen(false);
    const int chosen = m_view.selectedEntry(Combo::Combo1);
    if (chosen < 0) {
        m_view.showMessage(texts::kChoosePort);
        return false;
    }
    // A refused number leaves the previous port in effect, and CommNum follows it.
    m_port.setCommPort(static_cast<std::int16_t>(chosen + 1));
    m_state.CommNum = m_port.commPort();
    return true;
}

void PortSelection::openChosenPort() {
    // A port that cannot be opened is not reported here: the next request finds it
    // closed and says so.
    m_port.setPortOpen(true);
    OpenOnComm();
    m_state.portReady = true;
}

void PortSelection::Combo1_Click() {
    if (!closeAndTakeChosenPort())
        return;
    m_port.setSettings(lineSettings(m_state.CommRate));
    if (m_port.portOpen())
        return;
    openChosenPort();
}

void PortSelection::cmdCom_Click() {
    if (!closeAndTakeChosenPort())
        return;
    const int chosenRate = m_view.selectedEntry(Combo::Combo2);
    const auto rate = readNumber(m_view.entryText(Combo::Combo2, chosenRate < 0 ? 0 : chosenRate));
    if (rate)
        m_state.CommRate = static_cast<std::int16_t>(*rate);
    m_port.setSettings(lineSettings(m_state.CommRate));
    if (m_port.portOpen()) {
        m_view.showMessage(texts::kPortInUse, texts::kPortInUseTitle, MessageIcon::Exclamation);
        return;
    }
    openChosenPort();
    if (m_settings.write({m_state.CommNum, m_state.CommRate}))
        m_view.showMessage(texts::kSaved, texts::kSaveTitle);
    else
        m_view.showMessage(texts::kSaveFailed, texts::kSaveTitle, MessageIcon::Exclamation);
}

void PortSelection::OpenOnComm() {
    if (!m_port.setRThreshold(1))
        return;
    m_port.setInputMode(comInputModeBinary);
}
