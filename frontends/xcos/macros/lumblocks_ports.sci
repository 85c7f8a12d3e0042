function [model, refusal] = lumblocks_ports(model, name, params)
    // Sizes the ports of a lumblocks block as the matrices that module name
    // declares for the dialog parameters in the list params
    // (lumblocks_dims). refusal is "" on success, otherwise the block's
    // own message (or the engine's, naming the module) and model is left
    // unchanged. The parameters go to the module as lumblocks_value gives
    // them, and are kept so in the model.
    for i = 1:length(params)
        params(i) = lumblocks_value(params(i));
    end
    [refusal, in_dims, out_dims] = lumblocks_dims(name, params);
    if refusal <> "" then
        return
    end
    model.in = in_dims(:, 1);
    model.in2 = in_dims(:, 2);
    model.intyp = ones(size(in_dims, 1), 1);
    model.out = out_dims(:, 1);
    model.out2 = out_dims(:, 2);
    model.outtyp = ones(size(out_dims, 1), 1);
    model.opar = lstcat(list(int8(ascii(name))), params);
endfunction
