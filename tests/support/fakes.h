// In-memory stand-ins for the window and the serial line, answering at once, so that
// the core's tests need no widgets, no port and no waiting.
#pragma once

#include "core/session/serial_port.h"
#include "core/window/main_view.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct Message {
    std::string text;
    std::string title;
    MessageIcon icon;
};

class FakeView : public MainView {
public:
    FakeView() {
        // The boxes the window has, with their opening texts.
        m_boxes = {{{Box::txtStationID, -1}, "2"},   {{Box::txtFunID, -1}, "3"},
                   {{Box::txtStartID, -1}, "0"},     {{Box::txtDataLength, -1}, "1"},
                   {{Box::txtTimerSet, -1}, "1000"}, {{Box::txtsetValue, 4}, "1000"},
                   {{Box::txtsetValue, 5}, "0"},     {{Box::txtSetID, 0}, "1"},
                   {{Box::txtSetID, 1}, "1"},        {{Box::txtValue, 0}, "0"},
                   {{Box::txtCommand, -1}, ""},      {{Box::txtState, -1}, ""}};
    }

    std::optional<std::string> text(BoxId b) const override {
        const auto it = m_boxes.find(key(b));
        if (it == m_boxes.end())
            return std::nullopt;
        return it->second;
    }
    bool setText(BoxId b, const std::string& t) override {
        const auto it = m_boxes.find(key(b));
        if (it == m_boxes.end())
            return false;
        it->second = t;
        ++textWrites;
        return true;
    }
    bool setTextColor(BoxId b, std::uint32_t rgb) override {
        if (!m_boxes.count(key(b)))
            return false;
        colors[key(b)] = rgb;
        return true;
    }
    std::string caption(Label l) const override { return captions.at(l); }
    void setCaption(Label l, const std::string& t) override { captions[l] = t; }
    void showLamp(Lamp lamp) override {
        lamps.erase(std::find(lamps.begin(), lamps.end(), lamp));
        lamps.insert(lamps.begin(), lamp);
    }
    void showMessage(const std::string& t, const std::string& title, MessageIcon icon) override {
        messages.push_back({t, title, icon});
        if (onMessage)
            onMessage();
    }
    int selectedEntry(Combo c) const override { return selected.at(c); }
    void selectEntry(Combo c, int p) override { selected[c] = p; }
    int entryCount(Combo c) const override { return int(entries.at(c).size()); }
    std::string entryText(Combo c, int p) const override { return entries.at(c).at(p); }
    void setTimerInterval(int ms) override { interval = ms; }
    void setTimerEnabled(bool on) override { timerOn = on; }
    bool timerEnabled() const { return timerOn; }
    int timerInterval() const { return interval; }

    std::string box(Box name, int index = -1) const { return text({name, index}).value_or("?"); }
    void type(Box name, const std::string& t, int index = -1) { m_boxes[key({name, index})] = t; }
    Lamp front() const { return lamps.front(); }
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : messages)
            out.push_back(m.text);
        return out;
    }

    std::map<Label, std::string> captions{{Label::lblCounter, "0"}, {Label::lblErrCounter, "0"}};
    std::vector<Lamp> lamps{Lamp::imgNotConnected, Lamp::ImgYellow, Lamp::imgConnected};
    std::vector<Message> messages;
    std::function<void()> onMessage;
    std::map<std::pair<Box, int>, std::uint32_t> colors;
    std::map<Combo, int> selected{{Combo::Combo1, -1}, {Combo::Combo2, -1}};
    std::map<Combo, std::vector<std::string>> entries{
        {Combo::Combo1,
         {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "COM10", "COM11",
          "COM12", "COM13", "COM14", "COM15", "COM16"}},
        {Combo::Combo2, {"4800", "9600", "14400", "19200"}}};
    int interval = 0;
    bool timerOn = false;
    int textWrites = 0;

private:
    static std::pair<Box, int> key(BoxId b) { return {b.name, b.index}; }
    std::map<std::pair<Box, int>, std::string> m_boxes;
};

class FakePort : public SerialPort {
public:
    bool setCommPort(std::int16_t p) override {
        if (open || p < 1 || p > 255)
            return false;
        port = p;
        return true;
    }
    std::int16_t commPort() const override { return port; }
    bool setSettings(const std::string& s) override {
        if (refuseSettings)
            return false;
        settingsText = s;
        return true;
    }
    std::string settings() const { return settingsText; }
    bool portOpen() const override { return open; }
    bool setPortOpen(bool o) override {
        if (o && (open || !openable))
            return false;
        if (!o && stuckOpen)
            return false;
        open = o;
        if (o)
            openedWith.push_back(settingsText);
        return true;
    }
    bool setInBufferCount(int) override {
        buffer.clear();
        return true;
    }
    int inBufferCount() const override { return int(buffer.size()); }
    bool setOutBufferCount(int) override { return true; }
    bool setInputLen(int n) override {
        inLen = n;
        return true;
    }
    int inputLen() const { return inLen; }
    bool setInputMode(int m) override {
        mode = m;
        return true;
    }
    int inputMode() const { return mode; }
    bool setRThreshold(int t) override {
        threshold = t;
        return true;
    }
    int rThreshold() const { return threshold; }
    bool setSThreshold(int t) override {
        sThreshold = t;
        return true;
    }
    bool setOutput(const Bytes& b) override {
        if (!open)
            return false;
        sent.push_back(b);
        return true;
    }
    std::optional<Bytes> input() override {
        if (!open)
            return std::nullopt;
        return std::exchange(buffer, {});
    }
    int commEvent() const override { return event; }
    void setOnComm(std::function<void()> h) override { onComm = std::move(h); }

    // The gauge answers: bytes land in the buffer and the event is raised at once.
    void receive(const Bytes& b) {
        buffer.insert(buffer.end(), b.begin(), b.end());
        event = comEvReceive;
        if (onComm)
            onComm();
    }

    bool open = true;
    bool openable = true;
    bool stuckOpen = false; // another program holds it: closing fails
    bool refuseSettings = false;
    std::int16_t port = 1;
    std::string settingsText = "9600,N,8,1";
    std::vector<std::string> openedWith;
    Bytes buffer;
    int inLen = -1;
    int mode = -1;
    int threshold = -1;
    int sThreshold = -1;
    int event = 0;
    std::vector<Bytes> sent;
    std::function<void()> onComm;
};
