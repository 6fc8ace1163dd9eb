// The main program's document: it has no data of its own and stores nothing;
// the trace lives in the trace view.
#ifndef TARVEL_TARVELDOC_H
#define TARVEL_TARVELDOC_H

class CTarvelDoc {
public:
    CTarvelDoc() = default;
    virtual ~CTarvelDoc() = default;

    // A new document needs nothing beyond being there.
    bool OnNewDocument() { return true; }
};

#endif
