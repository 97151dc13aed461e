// The window as the handlers see it: controls addressed by name and index, the
// three lamps, message boxes, the two lists and the polling timer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class Box {
    txtStationID,
    txtFunID,
    txtStartID,
    txtDataLength,
    txtTimerSet,
    txtsetValue, // indexed: 4, 5
    txtSetID,    // indexed: 0, 1
    txtValue,    // indexed: 0
    txtCommand,
    txtState,
};

// A box by name and, for an indexed group, index. kNoIndex marks a box that is
// not part of a group; an index the window lacks is expressible and ignored.
struct BoxId {
    static constexpr int kNoIndex = -1;
    Box name;
    int index = kNoIndex;
};

enum class Label { lblCounter, lblErrCounter };

enum class Lamp { imgNotConnected, ImgYellow, imgConnected };

enum class MessageIcon { None, Exclamation };

enum class Combo { Combo1, Combo2 };

class MainView {
public:
    virtual ~MainView() = default;

    // nullopt for a box the window does not have.
    virtual std::optional<std::string> text(BoxId box) const = 0;
    // false (and nothing changes) for a box the window does not have.
    virtual bool setText(BoxId box, const std::string& text) = 0;
    virtual bool setTextColor(BoxId box, std::uint32_t rgb) = 0;

    virtual std::string caption(Label label) const = 0;
    virtual void setCaption(Label label, const std::string& text) = 0;

    // Brings one lamp in front of the other two, which keep their order.
    virtual void showLamp(Lamp lamp) = 0;

    // Modal, OK button; returns when the operator has closed it. An empty title
    // means the application's title.
    virtual void showMessage(const std::string& text, const std::string& title = {},
                             MessageIcon icon = MessageIcon::None) = 0;

    // -1: no entry selected. Selecting from code never runs a handler.
    virtual int selectedEntry(Combo combo) const = 0;
    virtual void selectEntry(Combo combo, int position) = 0;
    virtual int entryCount(Combo combo) const = 0;
    virtual std::string entryText(Combo combo, int position) const = 0;

    // Timer2, the polling timer.
    virtual void setTimerInterval(int milliseconds) = 0;
    virtual void setTimerEnabled(bool enabled) = 0;
};

// The controls' names as the window and its documentation write them, one table per enum,
// indexed by the enum's value.
inline constexpr const char* kBoxNames[] = {
    "txtStationID", "txtFunID", "txtStartID", "txtDataLength", "txtTimerSet",
    "txtsetValue",  "txtSetID", "txtValue",   "txtCommand",    "txtState",
};
inline constexpr const char* kLabelNames[] = {"lblCounter", "lblErrCounter"};
inline constexpr const char* kLampNames[] = {"imgNotConnected", "ImgYellow", "imgConnected"};
inline constexpr const char* kComboNames[] = {"Combo1", "Combo2"};

[[nodiscard]] inline const char* controlName(Box b) {
    return kBoxNames[static_cast<int>(b)];
}
[[nodiscard]] inline const char* controlName(Label l) {
    return kLabelNames[static_cast<int>(l)];
}
[[nodiscard]] inline const char* controlName(Lamp l) {
    return kLampNames[static_cast<int>(l)];
}
[[nodiscard]] inline const char* controlName(Combo c) {
    return kComboNames[static_cast<int>(c)];
}

// Helpers so that call sites read like the window's own names.
inline BoxId box(Box name) {
    return BoxId{name};
}
inline BoxId box(Box name, int index) {
    return BoxId{name, index};
}
