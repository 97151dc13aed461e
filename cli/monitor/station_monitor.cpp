#include "cli/monitor/station_monitor.h"
#include "cli/output/translate.h"

std::vector<std::string> StationMonitor::spoolOutputs(bool lines, bool channel, bool archive) {
    // The broker keeps the mark an older spool had; the lines beside it get one of their own.
    // The archive's mark is its own too: a spool of a run without it gives it every record
    // kept, which it takes once.
    std::vector<std::string> outputs{"delivered"};
    if (channel && lines)
        outputs.push_back("lines");
    if (archive)
        outputs.push_back("archive");
    return outputs;
}

StationMonitor::StationMonitor(Settings settings, GaugeSource& gauges, Spool& spool,
                               LineSink* lines, MessageChannel* channel,
                               std::function<std::int64_t()> clockMs,
                               std::function<void(const std::string&)> warn, RecordStore* archive)
    : m_settings(std::move(settings)), m_gauges(gauges), m_spool(spool), m_lines(lines),
      m_channel(channel), m_archive(archive), m_clock(std::move(clockMs)), m_warn(std::move(warn)),
      m_lineOutput(channel && lines ? 1 : 0), m_archiveOutput(channel && lines ? 2 : 1) {
    m_lastSaveMs = m_clock();
    for (const auto& [address, curve] : m_settings.corrections)
        m_corrections.emplace(address, RainCorrection(curve));
}

void StationMonitor::readAll() {
    for (const int address : m_settings.addresses) {
        const GaugeAnswer answer = m_gauges.read(address);
        if (answer.stopped)
            break;
        // The reading's own time: when its answer was in.
        const std::int64_t now = m_clock();
        GaugeTally& tally = m_tallies[address];
        const bool counted = answer.status == MonitorRecord::Status::Ok && answer.count;
        const GaugeTally::Totals totals = counted ? tally.add(now, *answer.count) : tally.idle(now);
        MonitorRecord record;
        record.timeMs = now;
        record.station = m_settings.station;
        record.address = address;
        record.count = counted ? answer.count : std::nullopt;
        record.rainCounts = totals.rainCounts;
        record.tips = totals.tips;
        record.intensityMmH = totals.intensityMmH;
        record.status = counted || answer.status != MonitorRecord::Status::Ok
                            ? answer.status
                            : MonitorRecord::Status::Invalid;
        record.reason = answer.reason;
        if (auto c = m_corrections.find(address); c != m_corrections.end()) {
            RainCorrection& correction = c->second;
            MonitorRecord::Corrected corrected;
            corrected.id = correction.curve().id;
            if (counted) {
                corrected.clamped = correction.add(now, *answer.count).clamped;
                corrected.intensityMmH = correction.correctedIntensityMmH(now);
            }
            corrected.rainMm = correction.correctedTotalMm();
            record.corrected = corrected;
        }
        keep(std::move(record));
        pump();
    }
    // One sync for the round's records (group commit): they go out only once on disk.
    if (!m_spool.sync())
        sayAtMostEveryMinute(m_syncSaidMs, tr("spool: %1; the round's records wait to be synced",
                                              {m_spool.lastError()}));
    pump();
}

void StationMonitor::sayAtMostEveryMinute(std::int64_t& lastMs, const std::string& text) {
    const std::int64_t now = m_clock();
    if (now - lastMs < kWarnEveryMs)
        return;
    lastMs = now;
    m_warn(text);
}

void StationMonitor::keep(MonitorRecord record) {
    record.seq = m_spool.nextSeq();
    record.dropped = m_droppedSinceKept;
    const std::string line = jsonLine(record);
    const bool kept = m_spool.append({record.seq, line});
    if (m_observe)
        m_observe(record);
    if (!kept) {
        ++m_droppedTotal;
        ++m_droppedSinceKept;
        const std::int64_t now = m_clock();
        if (!m_warned || now - m_lastWarnMs >= kWarnEveryMs) {
            m_warn(tr("spool: %1; %2 record(s) could not be kept so far",
                      {m_spool.lastError(), std::to_string(m_droppedTotal)}));
            m_warned = true;
            m_lastWarnMs = now;
        }
        return;
    }
    m_droppedSinceKept = 0;
}

std::string StationMonitor::rendered(const std::string& json) const {
    if (m_settings.format == LineFormat::Json)
        return json;
    const auto record = parseRecordLine(json);
    return record ? influxLine(*record) : json;
}

void StationMonitor::pump() {
    if (m_lines)
        pumpLines();
    if (m_channel)
        pumpChannel();
    if (m_archive)
        pumpArchive();
    saveMarksWhenDue();
}

void StationMonitor::saveMarksWhenDue() {
    const std::int64_t now = m_clock();
    if (now - m_lastSaveMs < kSaveMarkEveryMs)
        return;
    m_lastSaveMs = now;
    if (!m_spool.saveDelivered())
        sayAtMostEveryMinute(m_markSaidMs,
                             tr("spool: the delivered mark: %1", {m_spool.lastError()}));
}

void StationMonitor::pumpLines() {
    // A sink that failed is not asked again at every gauge: a file reopened each time
    // would cost more than the readings.
    if (m_lineFailed && m_clock() - m_lineRetryMs < kLineRetryEveryMs)
        return;
    while (const auto next = m_spool.nextToSend(m_lineOutput)) {
        if (!m_lines->write(rendered(next->line))) {
            if (!m_lineFailed)
                m_warn(tr("output: %1; the records wait in the spool", {m_lines->lastError()}));
            m_lineFailed = true;
            m_lineRetryMs = m_clock();
            m_spool.rewind(m_lineOutput);
            return;
        }
        m_lineFailed = false;
        m_spool.delivered(next->seq, m_lineOutput);
    }
}

void StationMonitor::pumpChannel() {
    if (m_channel->takeConnectionLost()) {
        // What was handed over and not acknowledged may never have reached the broker.
        m_inFlight.clear();
        m_spool.rewind(m_channelOutput);
    }
    for (const int id : m_channel->takeAcknowledged()) {
        if (const auto it = m_inFlight.find(id); it != m_inFlight.end()) {
            m_spool.delivered(it->second, m_channelOutput);
            m_inFlight.erase(it);
        }
    }
    while (m_channel->connected() && m_inFlight.size() < kMaxInFlight) {
        const auto next = m_spool.nextToSend(m_channelOutput);
        if (!next)
            break;
        const auto record = parseRecordLine(next->line);
        if (!record) {
            // Not a record: nothing any subscriber could read.
            m_spool.delivered(next->seq, m_channelOutput);
            continue;
        }
        const auto id = m_channel->publish(
            m_settings.mqtt->readingTopic(record->station, record->address), next->line);
        if (!id) {
            m_spool.rewind(m_channelOutput);
            m_inFlight.clear();
            break;
        }
        m_inFlight[*id] = next->seq;
    }
}

void StationMonitor::pumpArchive() {
    // A full disk or a database held by someone else is not asked again at every gauge.
    if (m_archiveFailed && m_clock() - m_archiveRetryMs < kLineRetryEveryMs)
        return;
    std::vector<std::string> batch;
    std::vector<std::uint64_t> seqs;
    while (batch.size() < kArchiveBatch) {
        auto next = m_spool.nextToSend(m_archiveOutput);
        if (!next)
            break;
        seqs.push_back(next->seq);
        batch.push_back(std::move(next->line));
    }
    if (batch.empty())
        return;
    std::string reason;
    if (!m_archive->add(batch, reason)) {
        // Nothing of the batch was kept: all of it goes again from the spool.
        m_spool.rewind(m_archiveOutput);
        if (!m_archiveFailed) {
            const std::int64_t before = m_archiveSaidMs;
            sayAtMostEveryMinute(m_archiveSaidMs,
                                 tr("archive: %1; the records wait in the spool", {reason}));
            m_archiveFailureSaid = m_archiveSaidMs != before;
        }
        m_archiveFailed = true;
        m_archiveRetryMs = m_clock();
        return;
    }
    if (m_archiveFailed && m_archiveFailureSaid)
        m_warn(tr("archive: written again; the records that waited are going in"));
    m_archiveFailed = false;
    m_archiveFailureSaid = false;
    for (const std::uint64_t seq : seqs)
        m_spool.delivered(seq, m_archiveOutput);
}
