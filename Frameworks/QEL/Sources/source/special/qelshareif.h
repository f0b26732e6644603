// What the special dictionaries ask of the engine-wide registry of shared dictionary
// objects. The registry of the conversion layer implements it and publishes itself here for
// as long as it is the engine-wide one.
#ifndef QELSHAREIF_H
#define QELSHAREIF_H

class QDictionary;

class QShareMgrIf {
 public:
  // The main dictionary registered first, null when none.
  virtual QDictionary *GetObjectMainDic() const = 0;

 protected:
  QShareMgrIf() = default;
  ~QShareMgrIf() = default;
};

// The engine-wide registry as seen from this layer; null when there is none.
extern QShareMgrIf *g_ShareMgrIf;

#endif
