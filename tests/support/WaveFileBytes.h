/*
 * Builds WAVE files in memory, so a test can choose format, rate and channels freely. The samples
 * are encoded first, because two header fields depend on their total size; the header and the data
 * are then joined and can be written to disk.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <vector>

namespace talvenor::testing {

// A RIFF WAVE file as bytes. `frames` holds interleaved values already in the stored encoding:
// integers for PCM (the low `bitsPerSample` bits are stored), the raw float for IEEE floats.
struct WaveFileBytes {
    quint16 formatTag = 1; // 1 PCM, 3 IEEE float
    quint16 channels = 1;
    quint32 sampleRate = 16000;
    quint16 bitsPerSample = 16;

    QByteArray build(const std::vector<double> &values) const
    {
        QByteArray data;
        const int bytes = bitsPerSample / 8;
        for (double value : values) {
            char sample[8] = {};
            if (formatTag == 3 && bitsPerSample == 32) {
                qToLittleEndian(float(value), sample);
            } else if (formatTag == 3) {
                qToLittleEndian(value, sample);
            } else {
                // Little-endian order puts the low bytes first, so cutting the 8-byte buffer after
                // `bytes` keeps the low bits. At 24 bits, -2 is stored as FE FF FF.
                qToLittleEndian(qint64(value), sample);
            }
            data.append(sample, bytes);
        }
        QByteArray file("RIFF");
        // Counts what follows this field: 4 for "WAVE", 8 + 16 for the format chunk and 8 for the
        // data chunk's header make 36.
        appendLe32(file, quint32(36 + data.size()));
        file.append("WAVEfmt ");
        appendLe32(file, 16);
        appendLe16(file, formatTag);
        appendLe16(file, channels);
        appendLe32(file, sampleRate);
        // Bytes per second: 16000 * 1 * 2 = 32000 with the defaults.
        appendLe32(file, sampleRate * channels * quint32(bytes));
        appendLe16(file, quint16(channels * bytes));
        appendLe16(file, bitsPerSample);
        file.append("data");
        appendLe32(file, quint32(data.size()));
        file.append(data);
        return file;
    }

    // 16-bit PCM of floats in -1...1.
    static QByteArray pcm16(const std::vector<float> &samples, quint32 rate = 16000, quint16 channels = 1)
    {
        std::vector<double> values;
        // The cast truncates towards zero: 0.5 gives 16383, and -1 gives -32767.
        for (float sample : samples)
            values.push_back(double(qint16(sample * 32767)));
        return WaveFileBytes{.formatTag = 1, .channels = channels, .sampleRate = rate, .bitsPerSample = 16}.build(values);
    }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private:
    static void appendLe32(QByteArray &bytes, quint32 value)
    {
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    }
    static void appendLe16(QByteArray &bytes, quint16 value)
    {
        char raw[2];
        qToLittleEndian(value, raw);
        bytes.append(raw, 2);
    }
};

} // namespace talvenor::testing
