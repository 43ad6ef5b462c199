// Level-mode angle PID: angle error to a rate demand (output +-1 is +-360 deg/s).
#pragma once

#define APIDNUMBER 3
#define ITERMLIMIT_FLOAT 1.0f
#define OUTLIMIT_FLOAT 1.0f

extern float apidkp[APIDNUMBER];  // output per degree
extern float apidki[APIDNUMBER];  // output per degree-second
extern float aierror[APIDNUMBER];
extern float apidoutput[APIDNUMBER];

float apid(int x);
