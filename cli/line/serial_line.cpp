#include "cli/line/serial_line.h"

#include "cli/output/translate.h"

std::size_t InputBound::keep(Bytes& held) {
    if (held.size() <= kLineHoldsAtMost)
        return 0;
    const std::size_t cut = held.size() - kLineHoldsAtMost;
    held.resize(kLineHoldsAtMost);
    if (m_dropped == 0 && m_note)
        m_note(tr("the line sends more than %1 bytes before they are read (a peer that floods "
                  "it); the bytes beyond are dropped",
                  {std::to_string(kLineHoldsAtMost)}));
    m_dropped += cut;
    return cut;
}
