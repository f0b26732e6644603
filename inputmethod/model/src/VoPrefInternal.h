// What the model's own files need of the preference record without creating it.
#ifndef VO_PREF_INTERNAL_H
#define VO_PREF_INTERNAL_H

struct _VoPrefRec;

// The record of the process's VoPref, or null while there is none.
_VoPrefRec *VoPrefExistingRecord();

#endif
