// Rate PID: per-axis rate error to a bounded motor correction.
#pragma once

extern float pidkp[3];  // motor command per rad/s
extern float pidki[3];  // motor command per radian of integrated rate error
extern float pidkd[3];  // applied through timefactor
extern const float outlimit[3];
extern const float integrallimit[3];
extern float ierror[3];
extern float pidoutput[3];
extern float timefactor;  // 0.0032 / looptime

void pid_precalc(void);
float pid(int x);
