#pragma once
// Display processors: conversions between the bytes of one VALUE parameter and the text shown to
// people. The parameter owns its processor; the processor only refers to the parameter.

#include "TBuildArena.h"

#include <QString>

class TMBTypeClass;

class TDisplayProcessor {
public:
    // Made with their parameters, in the device model's block of memory while it is built.
    TAVO_BUILD_ARENA_ALLOCATED
    explicit TDisplayProcessor(TMBTypeClass* MB) : FMB(MB) {}
    virtual ~TDisplayProcessor() = default;
    TDisplayProcessor(const TDisplayProcessor&) = delete;
    TDisplayProcessor& operator=(const TDisplayProcessor&) = delete;

    // The parameter's bytes as text.
    virtual QString ToString() const = 0;
    // Text to bytes, stored with the parameter's SetData. Raises EPlainError (or EConvertError).
    virtual void ToData(const QString& Value) = 0;

    // Empty when a parameter of ByteCount bytes can be shown; otherwise what the processor needs
    // (checked when the description is loaded, so a read pass never fails on it).
    virtual QString SizeNeeded(int /*ByteCount*/) const { return {}; }

    TMBTypeClass* MB() const { return FMB; }

    // The processor for a "DISPTYPE" text, or nullptr for a text outside the five.
    static TDisplayProcessor* Create(const QString& DispType, TMBTypeClass* MB);

protected:
    TMBTypeClass* FMB;
};

// "INT": an unsigned big-endian number, shown as a signed 32-bit decimal.
class TIntDisplayProcessor : public TDisplayProcessor {
public:
    using TDisplayProcessor::TDisplayProcessor;
    QString ToString() const override;
    void ToData(const QString& Value) override;
};

// "IPADDR": four bytes, one per part of a dotted IPv4 address.
class TIpAddrDisplayProcessor : public TDisplayProcessor {
public:
    using TDisplayProcessor::TDisplayProcessor;
    QString ToString() const override;
    void ToData(const QString& Value) override;
    QString SizeNeeded(int ByteCount) const override;
};

// "LIST": a little-endian number named by the parameter's defined values.
class TListDisplayProcessor : public TDisplayProcessor {
public:
    using TDisplayProcessor::TDisplayProcessor;
    QString ToString() const override;
    void ToData(const QString& Value) override;
};

// "UTF": UTF-16 text, low byte first.
class TUtfDisplayProcessor : public TDisplayProcessor {
public:
    using TDisplayProcessor::TDisplayProcessor;
    QString ToString() const override;
    void ToData(const QString& Value) override;
};

// "TIME": an hour byte and a minute byte.
class TTimeDisplayProcessor : public TDisplayProcessor {
public:
    using TDisplayProcessor::TDisplayProcessor;
    QString ToString() const override;
    void ToData(const QString& Value) override;
    QString SizeNeeded(int ByteCount) const override;
};
