/* A stand-in for the port driver library: forwards every byte access to the
 * simulated machine of the test executable that loads it. Built twice, once
 * without the write entry point. */
extern unsigned char TestDriverPortIn(unsigned int nPort);
extern void TestDriverPortOut(unsigned int nPort, unsigned char byValue);

unsigned char DlPortReadPortUchar(unsigned int nPort) { return TestDriverPortIn(nPort); }

#ifndef WITHOUT_WRITE_ENTRY
void DlPortWritePortUchar(unsigned int nPort, unsigned char byValue) { TestDriverPortOut(nPort, byValue); }
#endif
