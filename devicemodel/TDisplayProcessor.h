#pragma once
// Display processors: conversions between the bytes of one VALUE parameter and the text shown to
// people. A conversion holds no state: one object per display type serves every parameter shown
// that way (the definition's shared data point to it). A processor binds a conversion to one
// parameter, for callers that hand texts to a parameter's display.

#include <QString>

class TMBTypeClass;

class TDisplayConversion {
public:
    virtual ~TDisplayConversion() = default;

    // The parameter's bytes as text.
    virtual QString ToString(const TMBTypeClass& MB) const = 0;
    // Text to bytes, stored with the parameter's StoreDisplayBytes. Raises EPlainError (or
    // EConvertError).
    virtual void ToData(TMBTypeClass& MB, const QString& Value) const = 0;
    // Empty when a parameter of ByteCount bytes can be shown; otherwise what the conversion needs
    // (checked when the description is loaded, so a read pass never fails on it).
    virtual QString SizeNeeded(int /*ByteCount*/) const { return {}; }

    // The conversion for a "DISPTYPE" text, or nullptr for a text outside the five.
    static const TDisplayConversion* Find(const QString& DispType);

    // The five, for the processors below.
    static const TDisplayConversion& Int();
    static const TDisplayConversion& IpAddr();
    static const TDisplayConversion& List();
    static const TDisplayConversion& Utf();
    static const TDisplayConversion& Time();
};

class TDisplayProcessor {
public:
    TDisplayProcessor(TMBTypeClass* MB, const TDisplayConversion& Conversion)
        : FMB(MB), FConversion(&Conversion) {}
    virtual ~TDisplayProcessor() = default;
    TDisplayProcessor(const TDisplayProcessor&) = delete;
    TDisplayProcessor& operator=(const TDisplayProcessor&) = delete;

    // The parameter's bytes as text.
    QString ToString() const { return FConversion->ToString(*FMB); }
    // Text to bytes, stored with the parameter's SetData. Raises EPlainError (or EConvertError).
    void ToData(const QString& Value) { FConversion->ToData(*FMB, Value); }
    // Empty when a parameter of ByteCount bytes can be shown; otherwise what the processor needs.
    QString SizeNeeded(int ByteCount) const { return FConversion->SizeNeeded(ByteCount); }

    TMBTypeClass* MB() const { return FMB; }
    const TDisplayConversion& Conversion() const { return *FConversion; }

    // The processor for a "DISPTYPE" text, or nullptr for a text outside the five.
    static TDisplayProcessor* Create(const QString& DispType, TMBTypeClass* MB);

protected:
    TMBTypeClass* FMB;

private:
    const TDisplayConversion* FConversion;
};

// "INT": an unsigned big-endian number, shown as a signed 32-bit decimal.
class TIntDisplayProcessor : public TDisplayProcessor {
public:
    explicit TIntDisplayProcessor(TMBTypeClass* MB) : TDisplayProcessor(MB, TDisplayConversion::Int()) {}
};

// "IPADDR": four bytes, one per part of a dotted IPv4 address.
class TIpAddrDisplayProcessor : public TDisplayProcessor {
public:
    explicit TIpAddrDisplayProcessor(TMBTypeClass* MB)
        : TDisplayProcessor(MB, TDisplayConversion::IpAddr()) {}
};

// "LIST": a little-endian number named by the parameter's defined values.
class TListDisplayProcessor : public TDisplayProcessor {
public:
    explicit TListDisplayProcessor(TMBTypeClass* MB) : TDisplayProcessor(MB, TDisplayConversion::List()) {}
};

// "UTF": UTF-16 text, low byte first.
class TUtfDisplayProcessor : public TDisplayProcessor {
public:
    explicit TUtfDisplayProcessor(TMBTypeClass* MB) : TDisplayProcessor(MB, TDisplayConversion::Utf()) {}
};

// "TIME": an hour byte and a minute byte.
class TTimeDisplayProcessor : public TDisplayProcessor {
public:
    explicit TTimeDisplayProcessor(TMBTypeClass* MB) : TDisplayProcessor(MB, TDisplayConversion::Time()) {}
};
