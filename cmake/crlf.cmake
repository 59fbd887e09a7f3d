# cmake -DIN=file -DOUT=file -P crlf.cmake: copies a text file with Windows
# line ends (CR LF), for the zip's README and licence.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
