function v = lumblocks_value(v)
    // A dialog value as the module is handed it. The bridge passes real
    // doubles, and the modules read every numeric class as doubles, so an
    // integer matrix goes as its values; a complex value whose imaginary
    // parts are all zero goes as its real part, as sfhost and Octave narrow
    // x+0i. Any other complex value goes as an empty matrix, which every
    // module refuses at the same check and with the same message as a
    // complex one (the Xcos tests check each message).
    if type(v) == 8 then
        v = double(v);
    elseif type(v) == 1 & ~isreal(v) then
        if and(imag(v) == 0) then
            v = real(v);
        else
            v = [];
        end
    end
endfunction
