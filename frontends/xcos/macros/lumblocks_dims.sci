function s = lumblocks_dims(dims, count)
    // The matrix dimensions a dimension vector gives, truncated toward
    // zero as the modules take them; ones when it has the wrong number of
    // elements (the module then refuses it with its own message).
    dims = lumblocks_value(dims);
    if size(dims, "*") == count & and(abs(dims) < 2^31) then
        s = int(dims(:)');
    else
        s = ones(1, count);
    end
endfunction
